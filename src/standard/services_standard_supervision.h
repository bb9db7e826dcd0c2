// The phone-API side's services served by the engine supervision: the station's switch account as the
// vault keeps it, its normalisation and checks, saving it, and the switch's encryption policy.
#pragma once

#include "standard/services_standard_defaut.h"

namespace tarvenn::standard {

class ServicesStandardSupervision : public ServicesStandard {
  public:
    std::optional<moteur::CompteStandard> charger_compte_standard(coeur::Coeur& c) override;
    moteur::CompteStandard schema_sip(moteur::CompteStandard compte) override;
    std::optional<std::string> verifier_compte_standard(const moteur::CompteStandard& compte) override;
    asio::awaitable<std::optional<std::string>> ecrire_compte_standard(
        coeur::CoeurPartage c, moteur::CompteStandard compte) override;
    std::optional<nlohmann::ordered_json> lire_bloc_chiffrement(
        const nlohmann::ordered_json& document) override;
    void adopter_chiffrement_standard(coeur::Coeur& c, const nlohmann::ordered_json& bloc,
                                      const moteur::CompteStandard& compte, bool redemarrage_permis) override;
};

}  // namespace tarvenn::standard
