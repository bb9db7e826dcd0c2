// The presence board requests.
#include "postes/tableau_presence.h"

#include "commun/url.h"
#include "postes/acces_postes.h"
#include "postes/analyse_presence.h"
#include "postes/annuaire_derive.h"
#include "postes/module_postes.h"
#include "standard/module_standard.h"

namespace tarvenn::postes {

// Without `organisation` the URL has no query and the answer is the station's own board. Failures
// are told apart in order: a transport error is passed on unchanged, then a status outside 200 to
// 299, then a body that does not read.
asio::awaitable<std::expected<Presence, standard::ErreurStandard>> demander_presence(
    standard::ClientStandardPartage s, standard::LienStandard lien, std::optional<std::string> organisation) {
    std::string url = lien.base + "/postes/presence";
    if (organisation) url += "?organisation=" + commun::encoder_formulaire(*organisation);
    auto requete = standard::preparer_requete_standard(standard::client_http_standard(*s, false), "GET", url);
    auto envoi = standard::envoyer_requete_standard(std::move(requete), lien.compte);
    standard::ResultatStandard r = co_await std::move(envoi);
    if (!r) co_return std::unexpected(r.error());
    if (r->statut < 200 || r->statut > 299)
        co_return std::unexpected(standard::erreur_reponse_standard(r->statut, r->corps));
    auto presence = lire_reponse_presence(r->corps);
    if (!presence) co_return std::unexpected(standard::ErreurStandard{texte_presence_illisible, r->statut});
    co_return std::move(*presence);
}

// The order of the board's agencies decides. With agencies A then B, A absent from the lines and B
// on a line of firm "X", `organisation` is mapped to "X" and later agencies are not looked at.
bool associer_organisation(EtatPresences& presences, const coeur::AnnuairePostes* annuaire,
                           const std::string& organisation, const Presence& presence,
                           bool cabinet_vide_admis) {
    if (!annuaire) return false;
    const auto& lignes = annuaire->sortie.lignes;
    for (const auto& agence : presence.agences) {
        auto it = std::find_if(lignes.begin(), lignes.end(),
                               [&](const coeur::LigneSortante& l) { return l.etablissement == agence.id; });
        if (it == lignes.end()) continue;
        // Returns instead of trying the next agency, so a mapping recorded earlier stays as it
        // was.
        if (it->cabinet.empty() && !cabinet_vide_admis) return false;
        // Replaces an earlier mapping; the result is true even when the firm is the same as
        // before.
        presences.organisations_presence.insert_or_assign(organisation, it->cabinet);
        return true;
    }
    return false;
}

asio::awaitable<void> actualiser_presence(standard::ClientStandardPartage s, std::string organisation) {
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return;
    auto lecture = demander_presence(s, *lien, organisation);
    std::expected<Presence, standard::ErreurStandard> presence = co_await std::move(lecture);
    if (!presence) co_return;
    auto& c = *s->coeur;
    // The directory is copied before the boards are locked, so the two are not held together.
    const auto annuaire = standard::copie_annuaire_garde(c);
    // The lock is a temporary that lasts until the end of this statement; the recomputation below
    // therefore runs with the boards released.
    const bool change = associer_organisation(
        **etat_presences(c).verrouiller(), annuaire ? &*annuaire : nullptr, organisation, *presence, false);
    if (change) recalculer_et_publier_annuaire_derive(c);
}

}  // namespace tarvenn::postes
