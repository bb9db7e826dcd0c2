// Account module: the native services with the device key in its software form: the key lives in the vault,
// and each signature is preceded by the owner's confirmation through the wrapped services. Every other
// operation goes to the wrapped services unchanged.
#pragma once

#include "coffre/coffre.h"
#include "natif/services_natifs.h"

#include <memory>
#include <string>

namespace tarvenn::compte {

inline constexpr const char* protection_logicielle = "trousseau";

class ServicesAvecCleLogicielle final : public natif::ServicesNatifs {
  public:
    // Start-up: wrap the system's services before placing them in `EtatNatif`.
    ServicesAvecCleLogicielle(std::shared_ptr<natif::ServicesNatifs> systeme, CoffrePartage coffre);

    std::expected<natif::EtatBiometrie, std::string> etat_biometrie() override;
    std::expected<natif::ResultatBiometrie, std::string> confirmer_biometrie(
        std::string_view raison) override;
    // Erases any key, then draws a new one into the vault: (public key DER, "trousseau").
    std::expected<natif::CleAppareilCreee, std::string> creer_cle_appareil() override;
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> etat_cle_appareil() override;
    // Confirmation first (before the key is read), then the deterministic DER signature.
    std::expected<std::vector<std::uint8_t>, std::string> signer_avec_cle_appareil(
        const std::vector<std::uint8_t>& message, std::string_view raison) override;
    std::expected<void, std::string> effacer_cle_appareil() override;
    std::expected<natif::AccesContacts, std::string> acceder_contacts(natif::ModeContacts mode) override;
    std::expected<natif::Position, std::string> obtenir_position(bool demander) override;
    std::expected<void, std::string> verifier_telechargements() override;
    std::expected<natif::FichierEnregistre, std::string> ecrire_dans_telechargements(
        std::string_view nom, const std::vector<std::uint8_t>& contenu) override;

  private:
    std::shared_ptr<natif::ServicesNatifs> systeme_;
    CoffrePartage coffre_;
};

}  // namespace tarvenn::compte
