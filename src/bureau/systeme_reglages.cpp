// Start at login (away from the main thread), then the shortcuts registered in their fixed order, then the
// mini window.
#include "bureau/systeme_reglages.h"

#include "bureau/etats_shell.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/texte.h"

#include <array>
#include <unordered_map>

namespace tarvenn::bureau {
namespace {

// Reads the entry, then writes or removes it when it differs from the wish; an entry that cannot be read is
// written when the wish is on. The settings keep the wish whatever the desktop says: a failure is only
// logged.
void aligner_entree(const std::function<std::optional<bool>()>& lire,
                    const std::function<std::expected<void, std::string>(bool)>& regler, bool voulu) {
    const std::optional<bool> actif = lire();
    auto noter = [](std::expected<void, std::string> r) {
        coffre::noter_sauvegarde("tarvenn_phone_lib::bureau", "lancement à l'ouverture de session", r);
    };
    if (!actif) {
        if (voulu) noter(regler(true));
    } else if (*actif != voulu) {
        noter(regler(voulu));
    }
}

void enregistrer_raccourcis(Bureau& bureau, const Raccourcis& raccourcis) {
    std::unordered_map<std::uint32_t, std::string> table;
    if (auto service = bureau.raccourcis()) {
        service->tout_retirer();
        const std::array<std::pair<const char*, const std::string*>, 5> actions = {{
            {"decrocher", &raccourcis.decrocher},
            {"raccrocher", &raccourcis.raccrocher},
            {"muet", &raccourcis.muet},
            {"composer", &raccourcis.composer},
            {"transferer", &raccourcis.transferer},
        }};
        for (const auto& [action, texte] : actions) {
            if (commun::rogner(*texte).empty()) continue;
            auto accelerateur = analyser_accelerateur(*texte);
            if (!accelerateur) continue;
            if (auto id = service->enregistrer(*accelerateur)) table[*id] = action;
        }
    }
    if (auto etat = bureau.etat<RaccourcisEnregistres>()) {
        std::lock_guard garde(etat->verrou);
        etat->actions = std::move(table);
    }
}

}  // namespace

void aligner_demarrage_session(Bureau& bureau, const Reglages* precedents, const Reglages& nouveaux) {
    const auto& s = bureau.services;
    if (!s.autolancement_actif || !s.regler_autolancement) return;
    if (precedents && precedents->demarrer_avec_windows == nouveaux.demarrer_avec_windows) return;
    {
        auto voulu = bureau.demarrage->voulu.verrouiller();
        // A change taken before the start-up's alignment is newer than the record read at start.
        if (!precedents && voulu->has_value()) return;
        *voulu = nouveaux.demarrer_avec_windows;
    }
    // The entry is read before it is written, so its alignments are not ranked writes: each runs alone and
    // reads the wish when it starts, which is the last one taken before it or a newer one.
    auto aligner = [lire = s.autolancement_actif, regler = s.regler_autolancement,
                    demarrage = bureau.demarrage] {
        std::lock_guard un_a_la_fois(demarrage->un_a_la_fois);
        const std::optional<bool> voulu = *demarrage->voulu.verrouiller();
        if (voulu) aligner_entree(lire, regler, *voulu);
    };
    if (s.hors_thread_principal)
        s.hors_thread_principal(std::move(aligner));
    else
        aligner();
}

void appliquer_reglages_fenetres(Bureau& bureau, const Reglages* precedents, const Reglages& nouveaux) {
    if (!precedents || precedents->raccourcis != nouveaux.raccourcis)
        enregistrer_raccourcis(bureau, nouveaux.raccourcis);
    if (bureau.sorties) bureau.sorties->mini_au_dessus(nouveaux.mini_toujours_dessus);
}

void appliquer_reglages_systeme(Bureau& bureau, const Reglages* precedents, const Reglages& nouveaux) {
    aligner_demarrage_session(bureau, precedents, nouveaux);
    appliquer_reglages_fenetres(bureau, precedents, nouveaux);
}

}  // namespace tarvenn::bureau
