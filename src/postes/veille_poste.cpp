// The station watchdog.
#include "postes/veille_poste.h"

#include <algorithm>

#include "coeur/operations_coeur.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "postes/acces_postes.h"
#include "postes/fiche_poste.h"
#include "postes/module_postes.h"
#include "standard/module_standard.h"
#include "supervision/comptes.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription_standard.h"
#include "supervision/module_supervision.h"

namespace tarvenn::postes {

// The exponent stops at 5, which keeps the shift in range however long the series; 1 << 5 gives
// 32, cut to 30. So attempt 5 waits 16 s, attempts 6 and 100 both 30 s. Zero is treated like 1,
// which avoids the unsigned underflow of `essais - 1`.
std::chrono::milliseconds pause_apres_essai(uint32_t essais) {
    const uint32_t exposant = std::min<uint32_t>(essais == 0 ? 0 : essais - 1, 5);
    return std::chrono::seconds(std::min<uint32_t>(1u << exposant, 30));
}

void forcer_reinscription(coeur::Coeur& c) {
    std::optional<std::string> aor;
    if (coeur::appel_ouvert(c)) return;
    const auto moteur = coeur::moteur_courant(c);
    // Comes before the checks on vault, runtime, engine and account, so the attempt is noted even
    // when no task is launched.
    aor = supervision::noter_reinscription_forcee(c);
    if (!c.coffre || !c.runtime) return;
    auto compte = supervision::charger_compte_standard(*c.coffre);
    if (!moteur || !compte || !aor) return;
    // The task outlives this call, so it gets its own shared reference to the core.
    auto partage = c.shared_from_this();
    c.runtime->lancer(supervision::reinscrire_standard(partage, aor, moteur));
}

// `essais` counts the forced registrations of the current series and survives from one round to
// the next; it returns to zero when the station is no longer seen offline, or when the watch does
// not apply.
asio::awaitable<void> surveiller_poste(standard::ClientStandardPartage s) {
    auto& c = *s->coeur;
    std::chrono::milliseconds pause = pause_veille;
    uint32_t essais = 0;
    for (;;) {
        if (co_await c.horloge->dormir(pause) == execution::FinAttente::annulee) co_return;
        // A shortened pause serves for one wait only; each round starts again from 15 s unless it
        // forces a registration.
        pause = pause_veille;
        bool configure = false;
        bool ouvert = false;
        coeur::EtatInscription etat;
        std::optional<uint64_t> derniere;
        {
            const auto vue = supervision::copie_vue_standard(c);
            configure = vue.configure;
            etat = vue.etat;
        }
        ouvert = coeur::appel_ouvert(c);
        derniere = supervision::derniere_reinscription_forcee(c);
        // No configured account, an open call or no link ends the series.
        if (!configure || ouvert || !standard::lien_standard(*s)) {
            essais = 0;
            continue;
        }
        bool reinscrire = false;
        if (etat == coeur::EtatInscription::inscrit) {
            auto relecture = relire_fiche_poste(s);
            std::expected<void, std::string> relu = co_await std::move(relecture);
            // A failed re-read proves nothing about the station, so the series is neither advanced
            // nor reset.
            if (!relu) continue;
            bool hors_ligne = false;
            {
                auto presences = etat_presences(c).verrouiller();
                const auto& presence = (*presences)->presence_poste;
                hors_ligne = presence && presence->moi && presence->moi->etat == "hors_ligne";
            }
            if (!hors_ligne) {
                essais = 0;
            } else if (!derniere) {
                reinscrire = true;
            } else {
                const auto maintenant = c.horloge->maintenant_monotone_ms();
                // Leaves at least 20 s since the last forced registration. The comparison guards
                // the subtraction against going below zero, and the division drops the remainder:
                // 19,999 ms gives 19 and waits, 20,000 ms gives 20 and forces.
                reinscrire = maintenant && *maintenant >= *derniere && (*maintenant - *derniere) / 1000 >= 20;
            }
        } else if (essais > 0) {
            // Reached when the engine is not registered during a series already begun: it retries
            // without the 20 s delay, paced by the pause alone. With `essais` at zero, an
            // unregistered engine is left alone here.
            ++essais;
            forcer_reinscription(c);
            pause = pause_apres_essai(essais);
        }
        if (reinscrire) {
            ++essais;
            journal("tarvenn_phone_lib::postes")
                ->warn(
                    "le service voit ce poste hors ligne alors que le moteur se croit inscrit : "
                    "ré-inscription "
                    "(essai {})",
                    essais);
            forcer_reinscription(c);
            pause = pause_apres_essai(essais);
        }
    }
}

}  // namespace tarvenn::postes
