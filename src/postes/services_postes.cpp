// Hooks served by the stations module.
#include "postes/services_postes.h"

#include "execution/runtime.h"
#include "postes/acces_postes.h"
#include "postes/annuaire_derive.h"
#include "postes/fiche_poste.h"
#include "postes/module_postes.h"
#include "postes/occupation.h"
#include "postes/tableau_presence.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"
#include "standard/poste_standard.h"
#include "supervision/comptes.h"
#include "supervision/module_supervision.h"

namespace tarvenn::postes {
namespace {

// Discards the outcome of the re-read, failure included, because the hook that launches it has
// nobody to answer. The client is taken by value, so it stays alive until the coroutine ends.
asio::awaitable<void> relire_occupants_sans_resultat(standard::ClientStandardPartage s) {
    auto relecture = postes::relire_occupants(s);
    (void)co_await std::move(relecture);
}

}  // namespace

// The `postes::` prefix is required: the bare name would find this member again and recurse.
void ServicesStandardPostes::recalculer_annuaire_derive(coeur::Coeur& c) {
    postes::recalculer_annuaire_derive(c);
}

bool ServicesStandardPostes::verifier_fin_session_occupant(coeur::Coeur& c) {
    return postes::verifier_fin_session_occupant(c);
}

// Answers from the last stored board, with no request; without a board, or without the station's
// own entry in it, the answer is false.
bool ServicesStandardPostes::poste_occupe_par_membre(coeur::Coeur& c) {
    auto presences = etat_presences(c).verrouiller();
    const auto& presence = (*presences)->presence_poste;
    return presence && presence->moi && presence->moi->membre.has_value();
}

void ServicesSupervisionPostes::actualiser_presence(coeur::CoeurPartage c, std::string organisation) {
    auto client = client_.lock();
    if (!client || !c->runtime) return;
    c->runtime->lancer(postes::actualiser_presence(client, organisation));
}

// Only a weak reference to the client is held, so a client already destroyed, or a core without
// runtime, makes this a no-op.
void ServicesSupervisionPostes::relire_occupants(coeur::CoeurPartage c) {
    auto client = client_.lock();
    if (!client || !c->runtime) return;
    c->runtime->lancer(relire_occupants_sans_resultat(client));
}

void ServicesSupervisionPostes::oublier_annuaire_standard(coeur::CoeurPartage c) {
    standard::ServicesSupervisionStandard::oublier_annuaire_standard(c);
    (*etat_presences(*c).verrouiller())->presence_poste.reset();
    // The lock taken in the previous statement is a temporary and is already released here; the
    // recomputation comes last, after the base call and the board reset.
    postes::recalculer_annuaire_derive(*c);
}

void placer_services_supervision_postes(standard::ClientStandardPartage client) {
    auto services = std::make_shared<ServicesSupervisionPostes>(client);
    supervision::placer_services(*client->coeur, std::move(services));
}

void preparer_postes_au_demarrage(coeur::Coeur& c) {
    if (!c.coffre) return;
    auto compte = supervision::charger_compte_standard(*c.coffre);
    if (!compte) return;
    std::optional<std::string> jeton;
    // A failed read and a missing item both leave `jeton` empty, and the call below is still made
    // with that empty value.
    if (auto lu = c.coffre->charger_secret(element_occupant_poste); lu && *lu) jeton = **lu;
    standard::retenir_jeton_occupant(compte->utilisateur, jeton);
    auto fiche = charger_poste_standard(c.dossier_donnees / standard::nom_fichier_poste);
    if (fiche) supervision::installer_fiche_standard(c, std::move(*fiche));
    // Runs even when no station file could be read.
    postes::recalculer_annuaire_derive(c);
}

}  // namespace tarvenn::postes
