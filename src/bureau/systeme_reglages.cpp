// Start at login, then the shortcuts registered in their fixed order, then the mini window.
#include "bureau/systeme_reglages.h"

#include "bureau/etats_shell.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/texte.h"

#include <array>
#include <unordered_map>

namespace tarvenn::bureau {
namespace {

void aligner_demarrage(Bureau& bureau, bool voulu) {
    const auto& s = bureau.services;
    if (!s.autolancement_actif || !s.regler_autolancement) return;
    const std::optional<bool> actif = s.autolancement_actif();
    // The settings keep the wish whatever the desktop says: a failure is only logged.
    auto noter = [](std::expected<void, std::string> r) {
        coffre::noter_sauvegarde("tarvenn_phone_lib::bureau", "lancement à l'ouverture de session", r);
    };
    if (!actif) {
        if (voulu) noter(s.regler_autolancement(true));
    } else if (*actif != voulu) {
        noter(s.regler_autolancement(voulu));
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

void appliquer_reglages_systeme(Bureau& bureau, const Reglages* precedents, const Reglages& nouveaux) {
    if (!precedents || precedents->demarrer_avec_windows != nouveaux.demarrer_avec_windows)
        aligner_demarrage(bureau, nouveaux.demarrer_avec_windows);
    if (!precedents || precedents->raccourcis != nouveaux.raccourcis)
        enregistrer_raccourcis(bureau, nouveaux.raccourcis);
    if (bureau.sorties) bureau.sorties->mini_au_dessus(nouveaux.mini_toujours_dessus);
}

}  // namespace tarvenn::bureau
