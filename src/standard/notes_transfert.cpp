// Transfer notes: normalisation, the kept note, joining it before the transfer, reading it at ringing.
#include "standard/notes_transfert.h"
#include "coeur/operations_coeur.h"
#include "commun/json_analyse.h"
#include "commun/json_membres.h"

#include <chrono>
#include <set>

#include "coeur/numero.h"
#include "coeur/placement_appel.h"
#include "coeur/transferts_appel.h"
#include "commun/texte.h"
#include "moteur/identifiants.h"
#include "standard/acces_standard.h"
#include "standard/commandes_appel_standard.h"
#include "standard/module_standard.h"

namespace tarvenn::standard {

namespace {

// Checks, keeps, sends and reads the short notes that go with a call transfer. For a blind
// transfer the note is posted just before the transfer is prepared. For an attended one,
// retenir_note_transfert stores it in the module's cache under the origin call's id, and
// transfert_assiste_finir takes it out and posts it before completing. On the receiving side,
// demander_note_transfert asks for the note and writes it on the ringing call. A note that cannot
// be sent yields a message and does not stop the transfer.
constexpr std::size_t note_max = 280;

bool est_2xx(uint16_t s) {
    return s >= 200 && s <= 299;
}

std::string motif_de(std::string_view corps) {
    auto doc = commun::analyser_json_borne<nlohmann::json>(corps);
    return commun::texte_membre(doc, "motif");
}

}  // namespace

// Works in two passes: line endings are unified first, then each line is cleaned, trimmed and
// dropped if nothing remains. The limits are tested on the result, so blank lines and removed
// characters do not count against them.
std::optional<std::string> normaliser_note_transfert(std::string_view texte) {
    std::string unifie;
    for (std::size_t i = 0; i < texte.size(); ++i) {
        // Drops only the CR of a CR LF pair. A lone CR stays and is removed below as a control
        // character without splitting the line, so "a\rb" becomes "ab".
        if (texte[i] == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n') continue;
        unifie += texte[i];
    }
    std::string resultat;
    std::size_t lignes = 0;
    std::size_t debut = 0;
    // The `<=` gives the text after the last line feed its own turn, even when it is empty.
    // `debut` then becomes size + 1, which ends the loop.
    while (debut <= unifie.size()) {
        std::size_t fin = unifie.find('\n', debut);
        if (fin == std::string::npos) fin = unifie.size();
        std::string ligne;
        std::size_t pos = debut;
        while (pos < fin) {
            // The view stops at `fin`, so a truncated multi-byte sequence cannot read into the
            // next line. The call advances `pos`, and sequences that do not decode are skipped.
            auto c = commun::lire_scalaire(std::string_view(unifie).substr(0, fin), pos);
            if (c && *c >= 0x20 && !(*c >= 0x7F && *c <= 0x9F)) commun::ajouter_utf8(ligne, *c);
        }
        auto nette = commun::rogner(ligne);
        if (!nette.empty()) {
            // The separator goes before every kept line except the first, so "a\n\nb" gives "a\nb"
            // with `lignes` at 2.
            if (lignes++) resultat += '\n';
            resultat += nette;
        }
        debut = fin + 1;
    }
    // The joining line feeds count towards the maximum: three lines of 93 characters make 279 + 2
    // = 281 and are refused. An over-long note is refused whole, not cut.
    if (resultat.empty() || lignes > 3 || commun::compter_scalaires(resultat) > note_max) return std::nullopt;
    return resultat;
}

std::optional<std::string> poste_cible_transfert(coeur::Coeur& c, std::string_view cible) {
    const auto annuaire = copie_annuaire_garde(c);
    const auto derive = c.ports().annuaire_derive();
    const auto compte_standard = coeur::compte_standard_appels(c);
    if (!compte_standard) return std::nullopt;
    auto hote = coeur::domaine_uri(*compte_standard);
    if (!hote) return std::nullopt;
    if (!cible.starts_with("sip:") && !cible.starts_with("sips:")) return std::nullopt;
    // An address without a readable host gives an empty optional, which differs from `hote` and is
    // refused too.
    if (coeur::domaine_uri(cible) != hote) return std::nullopt;
    auto numero = coeur::numero_de_uri(cible);
    if (!numero) return std::nullopt;
    // The whole address must equal a listed station's, while the value returned is only the number
    // taken from it. Other kinds of destination do not match.
    for (const auto& d :
         coeur::destinataires_transfert(c, annuaire ? &*annuaire : nullptr, derive.destinataires_standard))
        if (d.genre == GenreDestinataire::poste && d.numero == cible) return numero;
    return std::nullopt;
}

// An invalid note or a target that is not a switch station is ignored silently, and a note already
// kept for this call then stays in place.
void retenir_note_transfert(coeur::Coeur& c, std::string_view id_origine, std::string_view cible,
                            std::string_view note) {
    auto normale = normaliser_note_transfert(note);
    if (!normale) return;
    auto poste = poste_cible_transfert(c, cible);
    if (!poste) return;
    // Notes of origin calls that ended (or whose transfer was given up) are not kept any longer.
    std::set<std::string> en_transfert;
    // The ids are collected before the cache is locked, since that lock is meant to be taken
    // alone.
    coeur::lire_appels(c, [&](const coeur::TableAppels& t) {
        for (const auto& appel : t.appels)
            if (appel.ouvert() && appel.transfert_assiste) en_transfert.insert(appel.vue.id);
    });
    auto cache = cache_standard(c).verrouiller();
    auto& notes = (*cache)->notes_transfert_retenues;
    std::erase_if(notes, [&](const auto& entree) { return !en_transfert.contains(entree.first); });
    // Done after the purge, so this entry stays even if its call is not yet marked as in transfer.
    // A second note for the same origin call replaces the first.
    notes.insert_or_assign(std::string(id_origine), coeur::NoteTransfertRetenue{*poste, *normale});
}

// Failing to draw a random identifier also ends this without a message. Once the request is sent,
// any outcome other than a 2xx sets `message`, which is broadcast once at the end if the core has
// a host.
asio::awaitable<void> joindre_note_transfert(ClientStandardPartage s, std::string poste, std::string note) {
    auto lien = lien_standard(*s);
    if (!lien) co_return;
    auto id_client = moteur::identifiant_aleatoire();
    if (!id_client) co_return;
    nlohmann::json corps = {{"cible", poste}, {"note", note}, {"idClient", *id_client}};
    auto requete = preparer_requete_standard(client_http_standard(*s, false), "POST",
                                             lien->base + "/postes/transferts/note");
    ajouter_corps_json(requete, json_trie_compact(corps));
    auto envoi = envoyer_requete_standard(std::move(requete), lien->compte);
    ResultatStandard r = co_await std::move(envoi);
    std::optional<std::string> message;
    if (!r) {
        message = r.error().message;
    } else if (!est_2xx(r->statut)) {
        // Only a 409 body is searched for a motive. For other statuses `motif` is empty, so the
        // two comparisons below cannot match.
        const std::string motif = r->statut == 409 ? motif_de(r->corps) : std::string();
        if (r->statut == 400) {
            message =
                "Note non jointe : texte ou destinataire refusé par le standard (280 caractères, 3 lignes, "
                "vers un poste du cabinet).";
        } else if (motif == "sante_sans_hds") {
            message =
                "Note non jointe : un établissement de santé ne garde aucune note tant que l'hébergement des "
                "données de santé n'est pas en service.";
        } else if (motif == "aucun_appel") {
            message = "Note non jointe : aucun appel du standard en cours sur ce poste.";
        } else {
            message = "Note non jointe : " + erreur_reponse_standard(r->statut, r->corps).message;
        }
    }
    if (message && s->coeur->hote) s->coeur->hote->diffuser_message(*message);
}

namespace {

// Common end of both transfers: a refusal is returned without running any effect, and a success
// answers JSON null.
std::expected<commun::Json, std::string> appliquer_transfert(
    coeur::Coeur& c, std::string_view id, std::expected<coeur::Effets, std::string> decision) {
    if (!decision) return std::unexpected(decision.error());
    coeur::executer_effets_et_publier(c, std::move(*decision), std::string(id));
    return commun::Json(nullptr);
}

}  // namespace

asio::awaitable<std::expected<commun::Json, std::string>> transfert_aveugle(ClientStandardPartage s,
                                                                            std::string id, std::string cible,
                                                                            std::optional<std::string> note) {
    auto& c = *s->coeur;
    std::optional<std::string> normale;
    if (note) normale = normaliser_note_transfert(*note);
    auto poste = poste_cible_transfert(c, cible);
    const bool via_standard = coeur::lire_appels(
        c, [&](const coeur::TableAppels& t) { return appel_etabli_via_standard(t.appels, id); });
    // The note goes first because the switch can refuse one when the station has no call in
    // progress, which could be the case after the transfer. If any of the three conditions fails,
    // the transfer goes ahead without a note.
    if (normale && poste && via_standard) {
        auto jointure = joindre_note_transfert(s, *poste, *normale);
        co_await std::move(jointure);
    }
    auto decision = coeur::preparer_transfert_aveugle(c, id, cible);
    co_return appliquer_transfert(c, id, std::move(decision));
}

asio::awaitable<std::expected<commun::Json, std::string>> transfert_assiste_finir(ClientStandardPartage s,
                                                                                  std::string id) {
    auto& c = *s->coeur;
    // The origin call of a switch transfer the switch completes, with the station it consults.
    std::optional<std::string> id_origine;
    std::optional<std::string> cible_consultation;
    coeur::lire_appels(c, [&](const coeur::TableAppels& t) {
        auto paire = coeur::trouver_paire_transfert(t.appels, id);
        if (paire) {
            const auto& origine = t.appels[paire->origine];
            // A transfer completed by the engine leaves both values empty, so the cache is not
            // searched for a note.
            if (origine.transfert_assiste && origine.vue.via_standard &&
                !origine.transfert_assiste->par_moteur) {
                id_origine = origine.vue.id;
                cible_consultation = coeur::numero_de_uri(origine.transfert_assiste->cible);
            }
        }
    });
    std::optional<coeur::NoteTransfertRetenue> a_joindre;
    if (id_origine) {
        // This block ends before the note is sent, so the cache's lock is not held across the
        // co_await.
        auto cache = cache_standard(c).verrouiller();
        auto& notes = (*cache)->notes_transfert_retenues;
        if (auto it = notes.find(*id_origine); it != notes.end()) {
            auto retenue = std::move(it->second);
            // The note is moved out before its entry is destroyed, and it is removed whether or
            // not it is sent. A note kept for station 12 is therefore discarded when the
            // consultation is with station 15.
            notes.erase(it);
            if (cible_consultation == retenue.poste) a_joindre = std::move(retenue);
        }
    }
    if (a_joindre) {
        auto jointure = joindre_note_transfert(s, a_joindre->poste, a_joindre->note);
        co_await std::move(jointure);
    }
    auto decision = coeur::achever_transfert_assiste(c, id);
    co_return appliquer_transfert(c, id, std::move(decision));
}

// These indexes are also the positions used when the switch sends the note as an array, so both
// forms fill the same slots.
std::optional<int> champ_note_transfert(std::string_view nom) {
    if (nom == "appel") return 0;
    if (nom == "texte") return 1;
    if (nom == "de") return 2;
    if (nom == "libelleDe") return 3;
    return std::nullopt;
}

asio::awaitable<void> demander_note_transfert(ClientStandardPartage s) {
    auto lien = lien_standard(*s);
    if (!lien) co_return;
    auto& c = *s->coeur;
    // In this loop `continue` means try once more and `co_return` means give up. A 404, an absent
    // or unreadable note and a call not found lead to the second try, while a transport failure or
    // another error status ends the request.
    for (int essai = 0; essai < 2; ++essai) {
        if (essai == 1) {
            auto attente = c.horloge->dormir(std::chrono::milliseconds(1500));
            (void)co_await std::move(attente);
        }
        auto requete = preparer_requete_standard(client_http_standard(*s, false), "POST",
                                                 lien->base + "/postes/sonnerie");
        ajouter_corps_json(requete, R"({"transfert":"courant"})");
        auto envoi = envoyer_requete_standard(std::move(requete), lien->compte);
        ResultatStandard r = co_await std::move(envoi);
        if (!r) co_return;
        if (r->statut == 404) continue;
        if (!est_2xx(r->statut)) {
            (void)erreur_reponse_standard(r->statut, r->corps);
            co_return;
        }
        auto doc = commun::analyser_json_borne<nlohmann::json>(r->corps);
        // The presence test comes before the indexing because operator[] on a mutable JSON object
        // would insert a null member for a missing key.
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("noteTransfert")) continue;
        const auto& valeur = doc["noteTransfert"];
        std::string champs[4];
        bool lisible = true;
        // Unknown keys are ignored, but a known key whose value is not a string makes the whole
        // note unreadable.
        if (valeur.is_object()) {
            for (const auto& [cle, v] : valeur.items()) {
                auto n = champ_note_transfert(cle);
                if (!n) continue;
                if (!v.is_string())
                    lisible = false;
                else
                    champs[*n] = v.get<std::string>();
            }
        } else if (valeur.is_array() && valeur.size() <= 4) {
            // The size test above keeps `i` within the four slots. A shorter array leaves the
            // remaining ones empty.
            for (std::size_t i = 0; i < valeur.size(); ++i) {
                if (!valeur[i].is_string())
                    lisible = false;
                else
                    champs[i] = valeur[i].get<std::string>();
            }
        } else {
            lisible = false;
        }
        // The call's id and a non-blank text are required, while the two sender fields may be
        // empty.
        if (!lisible || champs[0].empty() || commun::rogner(champs[1]).empty()) continue;
        const bool trouve = coeur::modifier_appels_et_publier_si(c, [&](coeur::TableAppels& t) {
            for (auto& a : t.appels) {
                if (a.vue.sens == Sens::entrant && a.ouvert() && a.id_moteur == champs[0]) {
                    // The sender's label is preferred and `de` is the fallback: with `de` "12" and
                    // an empty `libelleDe`, the note shows "12".
                    a.vue.note_transfert =
                        coeur::NoteTransfert{champs[1], champs[3].empty() ? champs[2] : champs[3]};
                    return true;
                }
            }
            return false;
        });
        if (trouve) co_return;
    }
}

}  // namespace tarvenn::standard
