// The tray and shortcut handlers decide on what the core's named operations copy out (the calls' views, the
// pause in force); the core operations take the core lock themselves.
#include "bureau/actions_bureau.h"

#include "bureau/etats_shell.h"
#include "coeur/controle_appel.h"
#include "coeur/operations_coeur.h"

#include <algorithm>
#include <initializer_list>

namespace tarvenn::bureau {
namespace {

using coeur::PhaseAppel;

const coeur::VueAppel* premier(const std::vector<coeur::VueAppel>& appels,
                               std::initializer_list<PhaseAppel> phases) {
    for (const auto& a : appels)
        if (std::find(phases.begin(), phases.end(), a.phase) != phases.end()) return &a;
    return nullptr;
}

}  // namespace

void sur_menu_barre(Bureau& bureau, std::string_view identifiant) {
    if (identifiant == "quitter") {
        bureau.sorties->quitter(0);
    } else if (identifiant == "afficher") {
        bureau.sorties->montrer_principale();
    } else if (identifiant == "npd") {
        auto c = bureau.coeur();
        if (!c || !bureau.services.regler_ne_pas_deranger) return;
        const bool actif = coeur::ne_pas_deranger_effectif(*c);
        // The pause changes at once and its save goes to the core's writer, off the window's thread: the
        // menu has no one to answer, so a failed save is only logged.
        bureau.services.regler_ne_pas_deranger(*c, !actif, std::nullopt, {});
    }
}

void sur_raccourci_global(Bureau& bureau, std::uint32_t identifiant) {
    auto table = bureau.etat<RaccourcisEnregistres>();
    if (!table) return;
    std::string action;
    {
        std::lock_guard garde(table->verrou);
        auto it = table->actions.find(identifiant);
        if (it == table->actions.end()) return;
        action = it->second;
    }
    auto c = bureau.coeur();
    if (!c) return;
    const auto appels = coeur::copie_vues_appels(*c);
    auto& sorties = *bureau.sorties;
    if (action == "muet") {
        if (const auto* a = premier(appels, {PhaseAppel::en_cours}))
            (void)coeur::rendre_muet(*c, a->id, !a->muet);
    } else if (action == "composer") {
        sorties.montrer_principale();
        sorties.emettre("composer", nullptr);
    } else if (action == "decrocher") {
        const auto* a = premier(appels, {PhaseAppel::sonne});
        if (!a) return;
        if (auto refus = coeur::decrocher_appel(*c, a->id)) {
            sorties.montrer_principale();
            sorties.emettre("message", *refus);
        }
    } else if (action == "raccrocher") {
        const auto* a = premier(appels, {PhaseAppel::en_cours, PhaseAppel::numerotation, PhaseAppel::sonne,
                                         PhaseAppel::transfert});
        if (a) (void)coeur::raccrocher(*c, a->id);
    } else if (action == "transferer") {
        if (premier(appels, {PhaseAppel::en_cours, PhaseAppel::attente})) {
            sorties.montrer_principale();
            sorties.emettre("transferer", nullptr);
        }
    }
}

}  // namespace tarvenn::bureau
