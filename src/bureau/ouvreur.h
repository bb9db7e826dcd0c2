// How the program hands an address to the system (the user's default browser or dialer) and starts a
// settings program without waiting; placed in the application state so tests put a recording one there.
#pragma once

#include "cadre/etats.h"

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace tarvenn {

class Ouvreur {
  public:
    virtual ~Ouvreur() = default;
    // Opens an already checked, re-serialised address with the default handler of its scheme.
    virtual std::expected<void, std::string> ouvrir(const std::string& adresse) = 0;
    // Starts a program found in PATH without waiting for it; false when it is not installed.
    virtual std::expected<bool, std::string> lancer(const std::vector<std::string>& arguments) = 0;
};

// The desktop's own handlers (GIO) and programs.
std::shared_ptr<Ouvreur> ouvreur_systeme();

// The opener placed in the application state, else the system's.
std::shared_ptr<Ouvreur> ouvreur(const cadre::EtatsApplication& etats);

}  // namespace tarvenn
