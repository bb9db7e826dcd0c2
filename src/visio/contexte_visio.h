// What the video module works with: the phone-API client (which holds the core), the video hosts that room
// links must be on, and the way events reach the interface. One shared instance, built at setup.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standard/client_standard.h"
#include "visio/appel_visio.h"

namespace tarvenn::visio {

struct ConfigurationVisio {
    // Room links are accepted on these hosts and their sub-domains only.
    std::vector<std::string> hotes_visio;
    // Tests only: the PEM authority whose certificates the room window accepts for the room's host.
    std::optional<std::string> certificat_essai_fenetre;
    // Tests only: the web view offers WebKit's stand-in camera and microphone (a test display has none).
    bool peripheriques_essai = false;
};

// The compiled-in video hosts of the maker.
ConfigurationVisio configuration_visio_compilee();

// Emits an interface event (name, JSON payload) to the application's windows; may be called from any thread.
using EmetteurEvenements = std::function<void(const std::string& nom, const Json& donnees)>;

class ContexteVisio {
  public:
    ContexteVisio(standard::ClientStandardPartage standard, ConfigurationVisio configuration,
                  EmetteurEvenements emettre)
        : standard(std::move(standard)),
          configuration(std::move(configuration)),
          emettre(std::move(emettre)) {}

    coeur::Coeur& coeur() const { return *standard->coeur; }
    // The room link's normalised form when it is acceptable.
    std::optional<std::string> verifier_lien(std::string_view lien) const;
    void emettre_evenement(const std::string& nom, const Json& donnees) const {
        if (emettre) emettre(nom, donnees);
    }

    const standard::ClientStandardPartage standard;
    const ConfigurationVisio configuration;
    const EmetteurEvenements emettre;
};

using ContexteVisioPartage = std::shared_ptr<ContexteVisio>;

}  // namespace tarvenn::visio
