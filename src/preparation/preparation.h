// What the program sets up once its loop runs, with or without windows: the vault, the native services, the
// end-to-end state, the engine's location, the phone core with its commands and wipe hooks, the clean-up of
// engines left by an earlier run, and the background tasks.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bureau/bureau.h"
#include "cadre/etats.h"
#include "coeur/coeur.h"
#include "commandes/repartiteur.h"
#include "e2e/etat_e2e.h"
#include "preparation/configuration_essai.h"

namespace tarvenn::cadre {
class HoteFenetres;
}

namespace tarvenn::preparation {

inline constexpr const char* cible_coeur = "tarvenn_phone_lib::coeur";

struct EntreesPreparation {
    std::filesystem::path dossier;
    execution::Runtime* runtime = nullptr;
    CoffrePartage coffre;
    coeur::HoteBureauPartage hote;
    std::shared_ptr<commandes::Repartiteur> repartiteur;
    // The windows the video room opens beside (none in banc: no room window there).
    cadre::HoteFenetres* fenetres = nullptr;
    // What the desktop features do to the windows (none in banc: a run without windows).
    std::shared_ptr<bureau::SortiesBureau> sorties;
    // Grace in seconds given to orphan engines before they are killed (plus 0.5 s).
    std::uint64_t grace_orphelins_s = 1;
    // Service addresses and extra authorities that replace the compiled-in ones (banc and test builds).
    ConfigurationEssai essai;
};

struct Prepare {
    coeur::CoeurPartage coeur;
    std::shared_ptr<e2e::EtatE2e> e2e;
    std::shared_ptr<bureau::Bureau> bureau;
};

// The build identifier the vault compares with its mark: "version|size|mtime" of the running executable.
std::string identite_construction_programme();

// Appends a wipe hook to the core's list.
void enregistrer_effacement(coeur::Coeur& c, coeur::RappelEffacement rappel);

// Replaces the core's audio device lists with the system's, then publishes (blocking pool).
void relire_peripheriques_audio(coeur::CoeurPartage c);

// Builds and places the states in their order (native services, end-to-end state, core), registers the
// core's commands and wipe hooks, stops orphan engines and starts the background tasks.
std::expected<Prepare, std::string> preparer_coeur(std::shared_ptr<cadre::EtatsApplication> etats,
                                                   EntreesPreparation entrees);

// The end of the run: no engine may start any more; the engine of this run is stopped (quit, then killed
// after 1.5 s), then any engine still running on our engine folder.
void arreter_moteurs(coeur::Coeur& c);

// The end of the run, before the engines stop: the current video call is hung up (given up after 1.5 s).
void raccrocher_visio_en_sortie(cadre::EtatsApplication& etats, execution::Runtime& runtime);

// Whether the arguments hold exactly "--minimise".
bool demande_minimise(const std::vector<std::string>& arguments);

}  // namespace tarvenn::preparation
