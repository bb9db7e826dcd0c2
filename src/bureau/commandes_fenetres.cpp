// The window commands run on the main thread, inside the dispatcher's call.
#include "bureau/commandes_fenetres.h"

#include "coeur/operations_coeur.h"

namespace tarvenn::bureau {

// Both windows are reached through `bureau.sorties`, which is used without a null check: the
// outputs must be set before this runs.
std::optional<std::string> mini_fenetre(Bureau& bureau, coeur::Coeur& c, bool active) {
    auto& s = *bureau.sorties;
    if (!active) {
        s.fermer_mini();
        s.montrer_principale();
        return std::nullopt;
    }
    // A mini window that already exists is only shown; the setting is read here just for a new
    // one.
    if (s.mini_existe()) {
        s.montrer_mini();
    } else {
        const bool dessus = coeur::copie_reglages(c).mini_toujours_dessus;
        if (auto r = s.creer_mini(dessus); !r) return r.error();
    }
    // Hidden last: a failed creation has already returned, leaving the main window on screen.
    s.cacher_principale();
    return std::nullopt;
}

void fenetre_active(Bureau& bureau, coeur::Coeur& c, bool active) {
    // The call gives back the former flag, so only a change from false to true asks for the
    // reload; a repeated true does not.
    const bool avant = coeur::noter_fenetre_au_premier_plan(c, active);
    if (!avant && active && bureau.services.relire_annuaire_si_permis)
        bureau.services.relire_annuaire_si_permis(c, "fenêtre au premier plan");
}

void pastille_appels(Bureau& bureau, std::uint32_t nombre) {
    if (bureau.sorties->une_fenetre()) bureau.sorties->pastille(nombre);
}

}  // namespace tarvenn::bureau
