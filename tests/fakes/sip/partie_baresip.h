// Another engine 1.0 as a party of the tests: registered on the test registrar under its own user, answering
// every call by itself (or leaving it ringing until told to answer), playing into the sound-server sink "<name>_out" and recording the monitor of
// "<name>_in" (the sound server the environment names), driven through its control port.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "fakes/processus_essai.h"

namespace tarvenn::fakes::sip {

class Partie {
  public:
    // Starts it under `dossier`/`nom` and waits until `registrar` ("host:port") has its registration.
    // `repond_seule`: it answers every call at once; else a call rings until `commande("accept", "")`.
    static std::expected<std::unique_ptr<Partie>, std::string> lancer(const std::filesystem::path& dossier,
                                                                      const std::string& nom,
                                                                      const std::string& registrar,
                                                                      bool repond_seule = true);

    // One request on a fresh connection (that engine serves one connection at a time); the answer as read.
    std::string commande(const std::string& commande, const std::string& params);

  private:
    essai::Fils fils_;
    uint16_t port_controle_ = 0;
};

}  // namespace tarvenn::fakes::sip
