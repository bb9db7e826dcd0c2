#include "e2e/journal_e2e.h"

#include "chiffrement-perso/conversations.h"
#include "commun/bornes_textes.h"
#include "commun/json_analyse.h"
#include "commun/json_membres.h"
#include "commun/url.h"
#include "e2e/annuaire_e2e.h"
#include "e2e/chemins_e2e.h"
#include "e2e/envoi_e2e.h"
#include "e2e/membres_e2e.h"
#include "mls/stockage.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::ErreurService;
using chiffrement::GenreErreur;

std::optional<std::string> curseur_de(const EspacePersonnel& espace, const std::string& conversation_id) {
    auto it = espace.curseurs.find(conversation_id);
    if (it == espace.curseurs.end()) return std::nullopt;
    return it->second;
}

// Whether the conversation holds a commit of this device that the service has not confirmed yet.
bool commit_en_attente(const chiffrement::ClientE2e& client, const std::string& conversation_id) {
    if (!chiffrement::ouvrir_conversation(client, conversation_id)) return false;
    auto attente = mls::commit_en_attente(client.magasin, chiffrement::id_groupe(conversation_id));
    return attente && attente->has_value();
}

// Receives one entry, refreshing the directory for a sender it does not know (bounded).
chiffrement::ResultatService<chiffrement::ResultatChiffrement<chiffrement::Reception>> recevoir(
    EspacePersonnel& espace, const std::string& conversation_id, const std::string& contenu,
    EvenementsE2e& evenements) {
    auto recu = chiffrement::recevoir_message(espace.client, conversation_id, contenu);
    for (int n = 0; n < rafraichissements_max && !recu && recu.error().genre == GenreErreur::AppareilInconnu;
         ++n) {
        const std::string& nom = recu.error().detail;
        auto rafraichi = actualiser_annuaire(espace, {nom.substr(0, nom.find('/'))});
        if (!rafraichi) return std::unexpected(rafraichi.error());
        evenements.insert(evenements.end(), rafraichi->begin(), rafraichi->end());
        recu = chiffrement::recevoir_message(espace.client, conversation_id, contenu);
    }
    return recu;
}

}  // namespace

void persister_apres_entree(EspacePersonnel& espace) {
    const auto debut = std::chrono::steady_clock::now();
    if (debut < espace.rythme.prochaine) {
        espace.rythme.en_attente = true;
        return;
    }
    persister_espace_en_cours(espace);
    const auto fin = std::chrono::steady_clock::now();
    espace.rythme.prochaine = fin + 9 * (fin - debut);
}

void terminer_sauvegardes(EspacePersonnel& espace) {
    if (espace.rythme.en_attente) persister_espace_en_cours(espace);
}

bool deja_applique(const std::optional<std::string>& curseur, std::string_view rang) {
    if (!curseur) return false;
    const auto c = lire_rang(*curseur);
    const auto r = lire_rang(rang);
    return c && r && *r <= *c;
}

namespace {

// Whether what a message brings is within what the program keeps (commun/bornes_textes.h, the bounds the
// sender also refuses to send over). Its content is signed and kept with its proof, so it is never cut.
bool charge_dans_les_bornes(const chiffrement::Charge& charge) {
    if (charge.genre == "texte") return commun::texte_personnel_dans_la_borne(charge.contenu);
    if (charge.genre == "piece") {
        const auto descripteur = commun::analyser_json_borne<JsonE2e>(charge.contenu);
        return commun::nom_piece_dans_la_borne(commun::texte_membre(descripteur, "nom"));
    }
    return true;
}

}  // namespace

IssueEntree issue_reception(std::string_view conversation_id,
                            const chiffrement::ResultatChiffrement<chiffrement::Reception>& recu) {
    IssueEntree issue;
    if (recu) {
        if (const auto* m = std::get_if<chiffrement::MessageRecu>(&*recu)) {
            // Over its bound, it takes its place as a message that does not open.
            if (!charge_dans_les_bornes(m->charge)) {
                issue.illisible = true;
                return issue;
            }
            MessageLocal local = message_local_recu(m->charge, m->expediteur.compte_id);
            issue.historique = cloner_message_local(local);
            issue.evenement = EvenementE2e{EvenementE2e::Message{std::move(local)}};
        } else if (const auto* c = std::get_if<chiffrement::CommitRecu>(&*recu)) {
            issue.evenement = EvenementE2e{
                EvenementE2e::Membres{std::string(conversation_id), c->ajoutes, c->retires, c->moi_retire}};
            // This device is out: nothing more of this conversation is read, and nothing saved here.
            issue.arret = c->moi_retire;
            issue.sauver = !c->moi_retire;
        }
        return issue;
    }
    const chiffrement::ErreurChiffrement& e = recu.error();
    switch (e.genre) {
        case GenreErreur::MembreNonVerifie:
            issue.evenement = EvenementE2e{EvenementE2e::Bloquee{std::string(conversation_id)}};
            issue.avance = issue.sauver = false;
            issue.arret = true;
            break;
        case GenreErreur::HorsConversation:
            issue.avance = issue.sauver = false;
            issue.arret = true;
            break;
        case GenreErreur::CleChangee:
            issue.evenement = EvenementE2e{EvenementE2e::CleAConfirmer{e.detail}};
            issue.avance = issue.sauver = false;
            issue.arret = true;
            break;
        default:
            // Does not open: the log moves on past it, and the caller says so in the conversation.
            issue.illisible = true;
            break;
    }
    return issue;
}

void finir_reprise(EspacePersonnel& espace, const std::string& conversation_id) {
    if (espace.reprises.erase(conversation_id) + espace.propres_gardes.erase(conversation_id) == 0) return;
    persister_apres_entree(espace);
}

MessageLocal message_illisible(const EspacePersonnel& espace, const std::string& conversation_id,
                               const std::string& rang, const std::string& expediteur) {
    MessageLocal m;
    m.conversation_id = conversation_id;
    m.id_client = std::string(prefixe_id_illisible) + rang;
    if (auto it = espace.client.annuaire.find(expediteur); it != espace.client.annuaire.end())
        m.compte_id = it->second.compte_id;
    m.appareil_id = expediteur;
    m.genre = genre_illisible;
    m.contenu = texte_message_illisible;
    // Its place in the thread, which orders by time: right after the conversation's last message.
    m.horodatage = horodatage_maintenant();
    for (auto it = espace.historique.rbegin(); it != espace.historique.rend(); ++it)
        if (it->conversation_id == conversation_id) {
            m.horodatage = it->horodatage;
            break;
        }
    m.rang = rang;
    return m;
}

namespace {

void avancer_curseur(EspacePersonnel& espace, const std::string& conversation_id, const std::string& rang) {
    espace.curseurs[conversation_id] = rang;
}

// Whether the entry at `rang` was applied before the conversation's cursor went back.
bool rejoue(const EspacePersonnel& espace, const std::string& conversation_id, const std::string& rang) {
    auto it = espace.reprises.find(conversation_id);
    return it != espace.reprises.end() && deja_applique(it->second, rang);
}

// After a commit of the conversation took effect: sends sealed in an earlier epoch and not echoed before it
// were never taken.
void oublier_envois_perimes(EspacePersonnel& espace, const std::string& conversation_id) {
    const auto epoque = chiffrement::epoque_conversation(espace.client, conversation_id);
    std::erase_if(espace.envois_non_confirmes, [&](const auto& e) {
        return e.second.message.conversation_id == conversation_id && (!epoque || e.second.epoque < *epoque);
    });
}

}  // namespace

chiffrement::ResultatService<bool> appliquer_entree(EspacePersonnel& espace,
                                                    const std::string& conversation_id,
                                                    const JsonE2e& entrees, EvenementsE2e& evenements) {
    if (!entrees.is_array()) return false;
    for (const JsonE2e& entree : entrees) {
        const std::string rang = commun::texte_membre(entree, "rang");
        if (deja_applique(curseur_de(espace, conversation_id), rang)) continue;
        const std::string expediteur = commun::texte_membre(entree, "expediteurAppareilId");
        const std::string contenu = commun::texte_membre(entree, "contenu");
        const bool de_moi = expediteur == espace.client.appareil_id;
        const bool commit = commun::texte_membre(entree, "genre") == "commit";

        if (de_moi && !commit) {
            // A message of ours whose post got no answer: the log holds it, so it was sent.
            if (auto envoi = espace.envois_non_confirmes.extract(contenu)) {
                avancer_curseur(espace, conversation_id, rang);
                MessageLocal message = std::move(envoi.mapped().message);
                message.rang = rang;
                espace.historique.push_back(std::move(message));
                persister_apres_entree(espace);
                continue;
            }
        }

        // Fetched again after the history lost messages: commits took effect the first time; the messages
        // of others are read again. This device's own messages come in the order it sent them: the echoes of
        // those the history still holds first, then those lost with it, which it can never open: their place
        // shows that they cannot be read.
        if (de_moi && !commit && espace.reprises.contains(conversation_id)) {
            avancer_curseur(espace, conversation_id, rang);
            if (auto garde = espace.propres_gardes.find(conversation_id);
                garde != espace.propres_gardes.end() && garde->second > 0) {
                --garde->second;
            } else if (lire_rang(rang)) {
                MessageLocal perdu = message_illisible(espace, conversation_id, rang, expediteur);
                perdu.compte_id = espace.client.compte_id;
                evenements.push_back(EvenementE2e{EvenementE2e::Message{perdu}});
                espace.historique.push_back(std::move(perdu));
            }
            persister_apres_entree(espace);
            continue;
        }
        if (commit && rejoue(espace, conversation_id, rang)) {
            avancer_curseur(espace, conversation_id, rang);
            persister_apres_entree(espace);
            continue;
        }

        if (commit) {
            if (commit_en_attente(espace.client, conversation_id)) {
                if (de_moi) {
                    // The service ordered our own commit: it takes effect now.
                    if (auto ok = chiffrement::fusionner_commit_en_attente(espace.client, conversation_id);
                        !ok)
                        return chiffrement::echec_service(ok.error());
                    avancer_curseur(espace, conversation_id, rang);
                    oublier_envois_perimes(espace, conversation_id);
                    persister_apres_entree(espace);
                    continue;
                }
                // Another device's commit came first: ours is stale.
                if (auto ok = chiffrement::abandonner_commit_en_attente(espace.client, conversation_id); !ok)
                    return chiffrement::echec_service(ok.error());
            } else if (de_moi) {
                avancer_curseur(espace, conversation_id, rang);
                persister_apres_entree(espace);
                continue;
            }
        }

        auto recu = recevoir(espace, conversation_id, contenu, evenements);
        if (!recu) return std::unexpected(recu.error());
        IssueEntree issue = issue_reception(conversation_id, *recu);
        // A message of another device that does not open takes its place in the conversation as such; this
        // device cannot open its own messages, which it keeps when sending.
        if (issue.illisible && !commit && !de_moi && lire_rang(rang))
            issue.historique = message_illisible(espace, conversation_id, rang, expediteur);
        if (issue.historique) {
            issue.historique->rang = rang;
            if (!issue.evenement) issue.evenement = EvenementE2e{EvenementE2e::Message{*issue.historique}};
        }
        if (commit && recu->has_value() && std::holds_alternative<chiffrement::CommitRecu>(**recu))
            oublier_envois_perimes(espace, conversation_id);
        // The cursor moves before the event is reported and the space saved.
        if (issue.avance) avancer_curseur(espace, conversation_id, rang);
        if (issue.historique) espace.historique.push_back(std::move(*issue.historique));
        if (issue.evenement) evenements.push_back(std::move(*issue.evenement));
        if (issue.sauver) persister_apres_entree(espace);
        if (issue.arret) return true;
    }
    return false;
}

namespace {

chiffrement::ResultatService<EvenementsE2e> rattraper(EspacePersonnel& espace,
                                                      const std::string& conversation_id) {
    EvenementsE2e evenements;
    auto info = espace.client.groupes.find(conversation_id);
    if (info == espace.client.groupes.end() || info->second.retire) return evenements;
    const auto segment = segment_chemin(conversation_id);
    if (!segment) return chiffrement::echec_service({GenreErreur::Format, "groupe"});
    const std::string base = "/conversations/" + *segment;

    while (true) {
        const auto curseur = curseur_de(espace, conversation_id);
        std::string chemin = base + "/messages?";
        if (curseur) chemin += "apres=" + commun::encoder_composant_url(*curseur) + "&";
        chemin += "limite=" + std::to_string(taille_page_journal);
        auto page = appeler_service_e2e(espace.connexion, "GET", chemin);
        if (!page) {
            const auto* statut = std::get_if<ErreurService::Statut>(&page.error().valeur);
            if (statut && statut->statut == 404) return evenements;
            return std::unexpected(page.error());
        }
        const JsonE2e* entrees = nullptr;
        if (page->is_object())
            if (auto it = page->find("messages"); it != page->end() && it->is_array()) entrees = &*it;
        // An empty page still leads to the removals: a quiet conversation must drop revoked devices too.
        if (!entrees || entrees->empty()) break;
        auto arret = appliquer_entree(espace, conversation_id, *entrees, evenements);
        if (!arret) return std::unexpected(arret.error());
        if (*arret) return evenements;
        // A full page asks for the next one, unless it left the cursor where it was: a service that
        // ignores the cursor would hand the same page back forever.
        if (entrees->size() < taille_page_journal || curseur_de(espace, conversation_id) == curseur) break;
    }
    finir_reprise(espace, conversation_id);

    if (auto groupe = appeler_service_e2e(espace.connexion, "GET", base + "/groupe"); groupe) {
        const JsonE2e a_retirer =
            groupe->is_object() && groupe->contains("aRetirer") ? (*groupe)["aRetirer"] : JsonE2e();
        retirer_appareils_du_groupe(espace, conversation_id, a_retirer);
    }
    return evenements;
}

}  // namespace

chiffrement::ResultatService<EvenementsE2e> rattraper_conversation(EspacePersonnel& espace,
                                                                   const std::string& conversation_id) {
    auto evenements = rattraper(espace, conversation_id);
    terminer_sauvegardes(espace);
    return evenements;
}

}  // namespace tarvenn::e2e
