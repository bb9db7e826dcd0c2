// The supervision's hooks into the phone-API side.
#include "standard/services_supervision_standard.h"

#include <set>

#include "coeur/operations_coeur.h"
#include "execution/runtime.h"
#include "standard/acces_standard.h"
#include "standard/annuaire_standard.h"
#include "standard/confort.h"
#include "standard/identite_poste.h"
#include "standard/module_standard.h"
#include "standard/notes_transfert.h"

namespace tarvenn::standard {

// Answers the supervision's requests by passing them to the phone-API functions. Calls that need
// the client lock the weak pointer first and do nothing, or return false or an empty list, once
// the client is gone. The shared pointer obtained keeps the client alive for the length of the
// call, including across the awaited directory reload.
asio::awaitable<bool> ServicesSupervisionStandard::relire_annuaire_standard(coeur::CoeurPartage) {
    auto client = client_.lock();
    if (!client) co_return false;
    auto relecture = standard::relire_annuaire_standard(client);
    bool r = co_await std::move(relecture);
    co_return r;
}

bool ServicesSupervisionStandard::relecture_annuaire_permise(coeur::Coeur& c, uint64_t age_min_s) {
    return standard::relecture_annuaire_permise(c, age_min_s);
}

void ServicesSupervisionStandard::appliquer_confort(coeur::CoeurPartage, bool force) {
    if (auto client = client_.lock()) standard::appliquer_confort(client, force);
}

void ServicesSupervisionStandard::synchroniser_presence(coeur::CoeurPartage, bool force) {
    if (auto client = client_.lock()) standard::synchroniser_presence(client, force);
}

// Lists the organisations of open switch calls that match no practice of the directory, each once,
// in the order the calls are met. With practices A and B known and open calls for C, A and C, the
// result is just C.
std::vector<std::string> ServicesSupervisionStandard::organisations_sans_cabinet(coeur::Coeur& c) {
    std::vector<std::string> r;
    if (!client_.lock()) return r;
    std::set<std::string> connues;
    {
        // The organisations are copied into a set so that the cache lock is released before the
        // calls are read; the two locks are not nested.
        auto cache = cache_standard(c).verrouiller();
        const auto* annuaire = (*cache)->annuaire();
        // With no directory, or fewer than two practices in it, the list is empty whatever the
        // calls hold.
        if (!annuaire || annuaire->cabinets.size() < 2) return r;
        for (const auto& cab : annuaire->cabinets)
            if (cab.organisation) connues.insert(*cab.organisation);
    }
    coeur::lire_appels(c, [&](const coeur::TableAppels& t) {
        for (const auto& a : t.appels) {
            const auto& org = a.vue.organisation;
            // Ended calls, calls outside the switch and calls without an organisation are passed
            // over before the duplicate check.
            if (!a.ouvert() || !a.vue.via_standard || !org || connues.count(*org)) continue;
            if (std::find(r.begin(), r.end(), *org) == r.end()) r.push_back(*org);
        }
    });
    return r;
}

void ServicesSupervisionStandard::demander_note_transfert(coeur::CoeurPartage c) {
    auto client = client_.lock();
    if (!client || !c->runtime) return;
    // The task is handed to the runtime and not awaited, so this method does not wait for the
    // note.
    c->runtime->lancer(standard::demander_note_transfert(client));
}

void ServicesSupervisionStandard::oublier_annuaire_standard(coeur::CoeurPartage) {
    if (auto client = client_.lock()) standard::oublier_annuaire_standard(*client);
}

std::optional<std::string> ServicesSupervisionStandard::identifiant_appareil(coeur::Coeur& c) {
    return standard::identifiant_appareil(c);
}

// The services placed in the core hold the client weakly, so they add no ownership cycle through
// the core that the client points to.
void placer_services_supervision(ClientStandardPartage client) {
    auto services = std::make_shared<ServicesSupervisionStandard>(client);
    supervision::placer_services(*client->coeur, std::move(services));
}

}  // namespace tarvenn::standard
