// Do-not-disturb and forwarding: settings, the comfort request and its outcome.
#include "standard/confort.h"
#include "coeur/operations_coeur.h"
#include "commun/json_analyse.h"

#include <fmt/format.h>

#include "coeur/numero.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/bornes_textes.h"
#include "commun/temps.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "moteur/moteur_sip.h"
#include "reglages/ecriture_reglages.h"
#include "standard/acces_standard.h"
#include "standard/module_standard.h"
#include "supervision/module_supervision.h"

namespace tarvenn::standard {

namespace {

constexpr std::string_view cible_journal_confort = "tarvenn_phone_lib::standard";

// Hands the save of reglages.json to the core's writer, at a rank taken now: call it under the state lock
// with the settings it saves, and let the departure go once the lock is released. A failure is logged, then
// handed to `fin`; the settings stay changed in memory and the next save of the file carries them.
coffre::EcrivainDiffere::Depart preparer_sauvegarde_reglages(coeur::Coeur& c, Reglages reglages,
                                                             coffre::EcrivainDiffere::Fin fin) {
    if (c.dossier_donnees.empty()) return {};
    return c.ecrivain.preparer(
        coeur::rang_reglages(c),
        [reglages = std::move(reglages)] {
            const auto texte = texte_reglages(reglages);
            return std::vector<std::uint8_t>(texte.begin(), texte.end());
        },
        [faible = c.weak_from_this(), fin = std::move(fin)](std::expected<void, std::string> r) mutable {
            coffre::noter_sauvegarde(cible_journal_confort, nom_fichier_reglages, r);
            if (auto lie = faible.lock(); lie && r) coeur::noter_reglages_enregistres(*lie);
            if (fin) fin(std::move(r));
        });
}

std::string texte_echec_confort(const execution::http::ResultatHttp& r) {
    if (!r) return "Le standard ne répond pas : la pause et le renvoi seront renvoyés plus tard.";
    switch (r->statut) {
        case 400: {
            auto doc = commun::analyser_json_borne<nlohmann::json>(r->corps);
            if (!doc.is_discarded() && doc.is_object()) {
                auto it = doc.find("erreur");
                // Bounded here: the text goes to the snapshot, the banner and the log at every retry.
                if (it != doc.end() && it->is_string())
                    return commun::borner_octets(it->get_ref<const std::string&>(),
                                                 commun::bornes::raison_octets);
            }
            return "Réglage refusé par le standard.";
        }
        case 401:
            return "Le standard refuse les identifiants de ce poste.";
        case 404:
            return "Ce standard ne gère pas encore la pause ni le renvoi.";
        case 429:
            return "Trop d'essais : nouvel envoi dans une minute.";
        default:
            return fmt::format("Le standard a répondu {}.", r->statut);
    }
}

}  // namespace

uint32_t minutes_pause(int64_t maintenant_ms, int64_t echeance_ms) {
    const int64_t secondes = (echeance_ms - maintenant_ms) / 1000;
    if (secondes < 1) return 1;
    return static_cast<uint32_t>(std::min<int64_t>((secondes + 59) / 60, 720));
}

DemandeConfort demande_confort(const Reglages& r, int64_t maintenant_ms) {
    nlohmann::json pause = false;
    std::optional<int64_t> echeance;
    if (r.ne_pas_deranger_jusqua) echeance = commun::en_ms(*r.ne_pas_deranger_jusqua);
    if (r.ne_pas_deranger) {
        if (!echeance) {
            pause = nlohmann::json{{"minutes", nullptr}};
        } else if (*echeance > maintenant_ms) {
            pause = nlohmann::json{{"minutes", minutes_pause(maintenant_ms, *echeance)}};
        }
    }
    auto mobile = coeur::normaliser_numero_mobile(r.mobile_renvoi);
    nlohmann::json renvoi = nullptr;
    if (mobile) renvoi = nlohmann::json{{"actif", r.renvoi_mobile_si_sans_reponse}, {"mobile", *mobile}};
    std::string jusqua = r.ne_pas_deranger_jusqua
                             ? fmt::format("{}.{:09}", r.ne_pas_deranger_jusqua->secondes,
                                           r.ne_pas_deranger_jusqua->nanosecondes)
                             : std::string("-");
    return DemandeConfort{nlohmann::json{{"pause", pause}, {"renvoi", renvoi}},
                          fmt::format("{}|{}|{}|{}", r.ne_pas_deranger, jusqua, mobile.value_or(""),
                                      r.renvoi_mobile_si_sans_reponse)};
}

namespace {

// Tells the engine and the switch the pause in force.
void dire_ne_pas_deranger(const ClientStandardPartage& s, bool actif) {
    auto& c = *s->coeur;
    const bool compte_sip = supervision::compte_sip_configure(c);
    const auto moteur = coeur::moteur_courant(c);
    if (moteur && compte_sip) (void)moteur->envoyer_commande(moteur::NePasDeranger{actif});
    appliquer_confort(s, false, true);
}

// A change whose save failed is taken back, unless the settings changed again meanwhile (the later change's
// own save then decides what the file holds). A pause that had reached its deadline stays over: its end is
// due whatever the file says.
void reprendre_ne_pas_deranger(const ClientStandardPartage& s, const Reglages& avant, const Reglages& apres,
                               bool effectif_avant, bool deja_dit) {
    auto& c = *s->coeur;
    if (avant.ne_pas_deranger && !apres.ne_pas_deranger && avant.ne_pas_deranger_jusqua &&
        commun::en_ms(*avant.ne_pas_deranger_jusqua) <= c.maintenant())
        return;
    const bool repris = coeur::modifier_reglages_et_appels(c, [&](Reglages& reglages, coeur::TableAppels& t) {
        if (reglages != apres) return false;
        reglages.ne_pas_deranger = avant.ne_pas_deranger;
        reglages.ne_pas_deranger_jusqua = avant.ne_pas_deranger_jusqua;
        t.ne_pas_deranger_effectif = effectif_avant;
        return true;
    });
    if (!repris) return;
    journal(cible_journal_confort)->warn("ne pas déranger : changement non enregistré, annulé");
    coeur::publier_etat(c);
    // The change went to the switch: so does its taking back.
    if (deja_dit) dire_ne_pas_deranger(s, effectif_avant);
}

}  // namespace

void regler_ne_pas_deranger(ClientStandardPartage s, bool actif, std::optional<uint32_t> minutes,
                            coffre::EcrivainDiffere::Fin fin) {
    auto& c = *s->coeur;
    // Settings that did not read may not take a save (a file in place that fails its reads is never
    // replaced): the change is told once saved, so that a refused one never reaches the switch.
    const bool apres_sauvegarde = coeur::reglages_non_lus(c);
    coffre::EcrivainDiffere::Depart sauvegarde;  // let go once the state lock is released
    coeur::modifier_reglages_et_appels(c, [&](Reglages& reglages, coeur::TableAppels& t) {
        const Reglages avant = reglages;
        const bool effectif_avant = t.ne_pas_deranger_effectif;
        t.ne_pas_deranger_effectif = actif;
        reglages.ne_pas_deranger = actif;
        const uint32_t m = minutes.value_or(30);
        if (!actif || m == 0) {
            reglages.ne_pas_deranger_jusqua.reset();
        } else {
            reglages.ne_pas_deranger_jusqua = commun::instant_depuis_ms(
                c.maintenant() + static_cast<int64_t>(std::min<uint32_t>(m, 720)) * 60'000);
        }
        // The answer (if any) comes once memory matches the file again.
        sauvegarde = preparer_sauvegarde_reglages(
            c, reglages,
            [s, avant, apres = reglages, effectif_avant, actif, apres_sauvegarde,
             fin = std::move(fin)](std::expected<void, std::string> r) mutable {
                if (!r)
                    reprendre_ne_pas_deranger(s, avant, apres, effectif_avant, !apres_sauvegarde);
                else if (apres_sauvegarde)
                    dire_ne_pas_deranger(s, actif);
                if (fin) fin(std::move(r));
            });
    });
    coeur::publier_etat(c);
    // Otherwise the change is told to the engine and the switch before its save may end and take it back.
    if (!apres_sauvegarde) dire_ne_pas_deranger(s, actif);
    sauvegarde.lancer();
}

void appliquer_confort(ClientStandardPartage s, bool forcer, bool par_l_utilisateur) {
    auto lien = lien_standard(*s);
    if (!lien) return;
    auto& c = *s->coeur;
    // Defaults standing in for settings that did not read would undo what the user set at the switch.
    if (!par_l_utilisateur && coeur::reglages_non_lus(c)) return;
    std::string url = lien->base + "/postes/confort";
    DemandeConfort demande;
    demande = demande_confort(coeur::copie_reglages(c), c.maintenant());
    uint64_t numero = 0;
    {
        auto cache = cache_standard(c).verrouiller();
        if (!forcer && (*cache)->signature_confort == demande.signature) return;
        (*cache)->signature_confort = demande.signature;
        numero = ++(*cache)->envois_confort;
    }
    if (!c.runtime) return;
    c.runtime->lancer(envoyer_confort(s, std::move(*lien), std::move(url), std::move(demande.corps),
                                      std::move(demande.signature), numero));
}

std::chrono::milliseconds pause_avant_renvoi_confort(uint32_t echecs, bool trop_d_essais) {
    const uint32_t exposant = std::min<uint32_t>(echecs == 0 ? 0 : echecs - 1, 7);
    auto pause = std::chrono::seconds(std::min<int64_t>(int64_t{5} << exposant, 600));
    if (trop_d_essais) pause = std::max<std::chrono::seconds>(pause, std::chrono::seconds(60));
    return pause;
}

namespace {

// After the failure of the `numero`-th request: waits, then sends the settings again unless another request
// went out meanwhile (that one has its own outcome and, failing, its own new try).
asio::awaitable<void> renvoyer_confort(ClientStandardPartage s, uint64_t numero,
                                       std::chrono::milliseconds pause) {
    auto& c = *s->coeur;
    if (co_await c.horloge->dormir(pause) != execution::FinAttente::terminee) co_return;
    if ((*cache_standard(c).verrouiller())->envois_confort != numero) co_return;
    appliquer_confort(s, false);
}

}  // namespace

asio::awaitable<void> envoyer_confort(ClientStandardPartage s, LienStandard lien, std::string url,
                                      nlohmann::json corps, std::string signature, uint64_t numero) {
    auto requete =
        preparer_requete_standard(construire_client_http(*s, std::chrono::seconds(8), false), "POST", url);
    requete.http.en_tetes.emplace_back("authorization", autorisation_basique(lien.compte));
    ajouter_corps_json(requete, json_trie_compact(corps));
    auto envoi = envoyer_brut(std::move(requete));
    execution::http::ResultatHttp reponse = co_await std::move(envoi);
    const bool reussi = reponse && reponse->statut == 200;
    std::optional<std::string> detail;
    if (!reussi) {
        detail = texte_echec_confort(reponse);
        journal(cible_journal_confort)->warn("confort du poste non synchronisé : {}", *detail);
    }
    std::optional<std::chrono::milliseconds> renvoi;
    {
        auto cache = cache_standard(*s->coeur).verrouiller();
        if (reussi) {
            (*cache)->echecs_confort = 0;
        } else {
            if ((*cache)->signature_confort == signature) (*cache)->signature_confort.reset();
            if ((*cache)->envois_confort == numero)
                renvoi =
                    pause_avant_renvoi_confort(++(*cache)->echecs_confort, reponse && reponse->statut == 429);
        }
    }
    coeur::modifier_et_publier(*s->coeur, confort_standard(*s->coeur), [&](coeur::VueConfort& vue) {
        vue.synchronise = reussi;
        vue.detail = detail;
    });
    if (renvoi && s->coeur->runtime) s->coeur->runtime->lancer(renvoyer_confort(s, numero, *renvoi));
}

}  // namespace tarvenn::standard
