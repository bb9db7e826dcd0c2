// The engine gateway program: started like any engine (`-f <folder>`), it runs the distribution's engine 1.0
// on a rewritten copy of the configuration and serves the control port it names; that engine never outlives
// it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "moteur/passerelle/parametres_relais.h"

namespace tarvenn::moteur::passerelle {

inline constexpr const char* moteur_distribution = "/usr/bin/baresip";

struct OptionsPasserelle {
    // The configuration folder written for the program's engine.
    std::filesystem::path dossier;
    // The engine 1.0 executable.
    std::filesystem::path moteur{moteur_distribution};
    ParametresRelais relais;
};

// The copy of the configuration the engine 1.0 reads, inside the program's folder.
inline constexpr const char* nom_copie = "passerelle";

// "-f <folder>" and optionally "--moteur <executable>"; the error is the usage text.
std::expected<OptionsPasserelle, std::string> lire_arguments(const std::vector<std::string>& arguments);

// Runs the gateway on the calling thread (the engine dies with that thread). Returns the exit status: 0 after
// a normal end, 1 when the engine could not be started or reached.
int executer_passerelle(const OptionsPasserelle& options);

}  // namespace tarvenn::moteur::passerelle
