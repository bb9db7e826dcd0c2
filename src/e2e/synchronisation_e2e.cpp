/*
 * Turns the Welcomes waiting at the service into joined conversations, then brings the active
 * conversations up to date. A pass refreshes the account's own directory entry, fetches this
 * device's Welcomes, handles them one by one and finally runs the catch-up. For each Welcome, the
 * expected devices are settled first, the join is tried, and its outcome decides between an event,
 * an acknowledgement and a failure. The space is the shared state: its client, cursors and
 * connection are used throughout, so the order of the steps matters.
 */
#include "e2e/synchronisation_e2e.h"

#include "chiffrement-perso/conversations.h"
#include "commun/json_membres.h"
#include "e2e/annuaire_e2e.h"
#include "e2e/chemins_e2e.h"
#include "e2e/journal_e2e.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::ErreurService;
using chiffrement::GenreErreur;

// The ids of a device list; none when the value is not an array.
std::optional<std::vector<std::string>> ids_appareils(const JsonE2e& objet, const char* nom) {
    // None and an empty list differ for the caller: none makes it look for the devices elsewhere,
    // while an empty array is taken as the answer. Entries that do not read as device ids are
    // dropped without failing the list.
    if (!objet.is_object()) return std::nullopt;
    auto it = objet.find(nom);
    if (it == objet.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const JsonE2e& a : *it)
        if (auto id = lire_appareil_id(a)) ids.push_back(std::move(*id));
    return ids;
}

}  // namespace

// Sorts a join into three outcomes: settled (event and acknowledgement), waiting for the user
// (event only), or failed (neither, and the caller stops). A Welcome that is refused for its
// content is acknowledged too, so that it does not come back at each pass.
IssueWelcome issue_adhesion(const std::string& conversation_id,
                            const chiffrement::ResultatChiffrement<std::string>& adhesion) {
    IssueWelcome issue;
    if (adhesion) {
        issue.evenement = EvenementE2e{EvenementE2e::Rejoint{conversation_id}};
        issue.acquitter = true;
        return issue;
    }
    const chiffrement::ErreurChiffrement& e = adhesion.error();
    switch (e.genre) {
        case GenreErreur::Format:
        case GenreErreur::WelcomeInattendu:
        case GenreErreur::MembreNonVerifie:
        case GenreErreur::Mls:
            issue.evenement =
                EvenementE2e{EvenementE2e::WelcomeEcarte{chiffrement::afficher_erreur_chiffrement(e)}};
            issue.acquitter = true;
            break;
        case GenreErreur::CleChangee:
            // Left pending: it is joined at a later pass once the user accepted the key.
            issue.evenement = EvenementE2e{EvenementE2e::CleAConfirmer{e.detail}};
            break;
        // Includes an unknown device that is still unknown after the directory refreshes; the
        // Welcome is not acknowledged.
        default:
            issue.echec = true;
            break;
    }
    return issue;
}

chiffrement::ResultatService<EvenementsE2e> traiter_welcome(
    EspacePersonnel& espace, const JsonE2e& welcome,
    const std::optional<std::vector<std::string>>& attendus) {
    const std::string contenu = commun::texte_membre(welcome, "contenu");
    const std::string id = commun::texte_membre(welcome, "id");
    const std::string conversation_id = commun::texte_membre(welcome, "conversationId");
    EvenementsE2e evenements;

    const auto segment = segment_chemin(conversation_id);
    // The Welcome's own list wins, then the caller's, and the group is asked for only when both
    // are absent.
    auto appareils = ids_appareils(welcome, "appareils");
    if (!appareils) appareils = attendus;
    if (!appareils && segment) {
        auto groupe = appeler_service_e2e(espace.connexion, "GET", "/conversations/" + *segment + "/groupe");
        if (!groupe) return evenements;  // left pending
        appareils = ids_appareils(*groupe, "appareils");
        if (!appareils) return evenements;
    }

    // An identifier that cannot stand in a path never names a conversation here.
    auto adhesion =
        segment ? chiffrement::rejoindre_par_welcome(espace.client, contenu, conversation_id, *appareils)
                : chiffrement::ResultatChiffrement<std::string>(chiffrement::echec_format("groupe"));
    // An unknown device may only mean an outdated directory, so its account is refreshed and the
    // join retried, at most `rafraichissements_max` times. From a detail "c1/d2" the account "c1"
    // is taken; without a slash the whole detail is used.
    for (int n = 0;
         n < rafraichissements_max && !adhesion && adhesion.error().genre == GenreErreur::AppareilInconnu;
         ++n) {
        // Refers into `adhesion`, so it must not be used once the retry below has replaced that
        // value.
        const std::string& nom = adhesion.error().detail;
        auto rafraichi = actualiser_annuaire(espace, {nom.substr(0, nom.find('/'))});
        if (!rafraichi) return std::unexpected(rafraichi.error());
        evenements.insert(evenements.end(), rafraichi->begin(), rafraichi->end());
        adhesion = chiffrement::rejoindre_par_welcome(espace.client, contenu, conversation_id, *appareils);
    }

    IssueWelcome issue = issue_adhesion(conversation_id, adhesion);
    if (issue.echec) return std::unexpected(ErreurService{ErreurService::Chiffrement{adhesion.error()}});
    if (adhesion) {
        const JsonE2e* rang =
            welcome.is_object() && welcome.contains("rangCommit") ? &welcome["rangCommit"] : nullptr;
        // The cursor and the start both begin at the commit rank the Welcome gives; without a
        // string there, neither entry is touched.
        if (rang && rang->is_string()) {
            espace.curseurs[conversation_id] = rang->get<std::string>();
            espace.debuts[conversation_id] = rang->get<std::string>();
        }
        // Comes before the acknowledgement: a stop between the two leaves the Welcome pending
        // instead of acknowledged with an unsaved join.
        persister_espace_en_cours(espace);
    }
    if (issue.evenement) evenements.push_back(std::move(*issue.evenement));
    if (issue.acquitter) {
        JsonE2e corps;
        corps["id"] = id;
        if (auto r = appeler_service_e2e(espace.connexion, "POST", "/welcomes/traite", corps); !r)
            return std::unexpected(r.error());
    }
    return evenements;
}

chiffrement::ResultatService<EvenementsE2e> synchroniser_conversations(EspacePersonnel& espace) {
    auto evenements = actualiser_annuaire(espace, {espace.client.compte_id});
    if (!evenements) return std::unexpected(evenements.error());

    const auto segment = segment_chemin(espace.client.appareil_id);
    if (!segment)
        return std::unexpected(ErreurService{ErreurService::Chiffrement{{GenreErreur::Format, "compte"}}});
    auto welcomes = appeler_service_e2e(espace.connexion, "GET", "/welcomes/" + *segment);
    if (!welcomes) return std::unexpected(welcomes.error());
    // An answer without a "welcomes" array counts as no Welcome, and the pass goes on.
    if (welcomes->is_object())
        if (auto it = welcomes->find("welcomes"); it != welcomes->end() && it->is_array())
            for (const JsonE2e& w : *it) {
                auto r = traiter_welcome(espace, w);
                if (!r) return std::unexpected(r.error());
                evenements->insert(evenements->end(), r->begin(), r->end());
            }

    // The list is read after the Welcomes, so that a conversation joined above can be caught up in
    // the same pass.
    for (const std::string& conversation : chiffrement::conversations_actives(espace.client)) {
        auto r = rattraper_conversation(espace, conversation);
        if (!r) return std::unexpected(r.error());
        evenements->insert(evenements->end(), r->begin(), r->end());
    }
    return std::move(*evenements);
}

}  // namespace tarvenn::e2e
