// The room state and the video hang-up.
#include "visio/salle_visio.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <future>

#include "coeur/construction_etat.h"
#include "coeur/controle_appel.h"
#include "coeur/operations_coeur.h"
#include "commun/json_ecriture.h"
#include "visio/acces_visio.h"
#include "visio/commandes_visio.h"
#include "visio/donnees_visio.h"
#include "visio/erreurs_visio.h"
#include "visio/module_visio.h"

namespace tarvenn::visio {

using namespace asio::experimental::awaitable_operators;

// The lock lasts for this one read, so the answer may be out of date by the time the caller uses
// it.
bool visio_tient_micro(coeur::Coeur& c) {
    return (*salle_visio(c).verrouiller())->ouverte;
}

bool salle_visio_ouverte(coeur::Coeur& c) {
    return visio::visio_tient_micro(c);
}

// The comparison and the write share one lock, so no new window can come between them. A window of
// generation 3 that closes late, once generation 4 is open, finds 3 != 4 and leaves `ouverte`
// true.
void fermer_fenetre_visio(coeur::Coeur& c, bool verifier, uint64_t generation) {
    auto garde = salle_visio(c).verrouiller();
    auto& salle = **garde;
    if (!verifier || generation == salle.generation) salle.ouverte = false;
}

uint64_t nouvelle_generation_visio(coeur::Coeur& c) {
    auto garde = salle_visio(c).verrouiller();
    auto& salle = **garde;
    salle.generation += 1;
    salle.ouverte = true;
    return salle.generation;
}

std::optional<std::string> refus_appel_telephonique(coeur::Coeur& c, const std::vector<std::string>& tenir) {
    using coeur::PhaseAppel;
    for (const auto& a : coeur::copie_vues_appels(c)) {
        // Being listed in `tenir` excuses an established call alone: a listed call that is still
        // dialling goes on to the next test and blocks.
        if (a.phase == PhaseAppel::en_cours && std::ranges::find(tenir, a.id) != tenir.end()) continue;
        // A call on hold does not block, nor does a transfer that has no target yet.
        if (a.phase == PhaseAppel::numerotation || a.phase == PhaseAppel::en_cours ||
            (a.phase == PhaseAppel::transfert && a.transfert_vers))
            return std::string(texte_appel_telephonique_en_cours);
    }
    return std::nullopt;
}

std::optional<std::string> ouvrir_en_tenant(coeur::Coeur& c, const std::vector<std::string>& tenir,
                                            const std::function<std::optional<std::string>()>& ouvrir) {
    // Must come before the hold: once `tenir_appels` has run, a refusal would leave calls on hold
    // for a room that never opened.
    if (auto refus = refus_appel_telephonique(c, tenir)) return refus;
    const auto tenus = coeur::tenir_appels(c, tenir);
    auto echec = ouvrir();
    // With nothing held there is nothing to give back, so the failure's text goes out unchanged.
    if (!echec || tenus.empty()) return echec;
    const auto repris = coeur::rendre_appels_tenus(c, tenus);
    if (!repris) return echec;
    // Joins two sentences: "Échec" becomes "Échec. " followed by the text about the calls, and a
    // text that already ends with a full stop gets no second one.
    if (!echec->ends_with('.')) *echec += '.';
    return *echec + " " + *repris;
}

void signaler_visio_fermee(const ContexteVisio& contexte, const std::optional<std::string>& appel) {
    contexte.emettre_evenement("visio_fermee", commun::texte_ou_nul(appel));
}

asio::awaitable<void> raccrocher_visio(ContexteVisioPartage contexte) {
    auto& c = contexte->coeur();
    // The identifier is copied so that the lock is released before the coroutine suspends.
    std::optional<std::string> courante = (*visios(c).verrouiller())->courante;
    if (!courante) co_return;
    const std::string geste = "raccrocher";
    auto ctx = contexte;
    auto appel = *courante;
    auto raccrochage = appliquer_geste_visio(ctx, appel, geste);
    // Raced against the hang-up below: whichever ends first cancels the other, and the result is
    // dropped.
    auto limite = c.horloge->dormir(limite_raccrocher);
    (void)co_await (std::move(raccrochage) || std::move(limite));
}

void raccrocher_visio_a_la_sortie(ContexteVisioPartage contexte, execution::Runtime& runtime) {
    // Shared with the completion callback, which may still run after the wait below has given up
    // and this function has returned.
    auto fin = std::make_shared<std::promise<void>>();
    auto futur = fin->get_future();
    auto ctx = contexte;
    runtime.lancer(raccrocher_visio(ctx), [fin](std::expected<void, std::string>) { fin->set_value(); });
    // The hang-up ends within its own 1.5 s limit; the bound here only guards against a stopped runtime.
    (void)futur.wait_for(std::chrono::seconds(5));
}

}  // namespace tarvenn::visio
