// Owner confirmation through the system's authorisation service: the action "confirmer-identite" of our
// policy asks the session's authentication agent for the user's own password, every time, within 180 s.
#pragma once

#include "natif/echeances.h"
#include "natif/services_natifs.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::natif {

inline constexpr const char* action_confirmation = "re.tarvenn.phone.confirmer-identite";

class ConfirmationPolkit {
  public:
    // `adresse_bus`: the system bus address, or none for the system's own bus. `bibliotheque`: the
    // authorisation client library to load at the first check, or none for the program's own.
    ConfirmationPolkit(std::shared_ptr<SourceEcheances> echeances, std::optional<std::string> adresse_bus,
                       std::optional<std::string> bibliotheque = std::nullopt);

    // Never a biometrics-only check; `verrouillage` when the authorisation service answers a silent check of
    // the action without an error (the service is there, the action installed, the client library loaded).
    EtatBiometrie etat() const;

    // Asks the owner; the prompt shows the installed action's message (the service takes no text from us).
    // Authorised: ok. Dismissed, cancelled or unanswered after 180 s: "annule". Refused
    // otherwise: "erreur". No service, action or client library: "sans_verrouillage".
    ResultatBiometrie confirmer(std::string_view raison) const;

  private:
    std::shared_ptr<SourceEcheances> echeances_;
    std::optional<std::string> adresse_bus_;
    std::optional<std::string> bibliotheque_;
};

}  // namespace tarvenn::natif
