// The Linux implementation of the native services: owner confirmation through the authorisation service,
// the session's address books, the location service and saving to the XDG Downloads folder.
#pragma once

#include "natif/confirmation_polkit.h"
#include "natif/echeances.h"
#include "natif/position_geoclue.h"
#include "natif/services_natifs.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvenn::natif {

struct ConfigurationServices {
    // Bounds the owner's answer; the system form unless a test gives its clock.
    std::shared_ptr<SourceEcheances> echeances = echeances_systeme();
    // The system bus address; none for the system's own bus.
    std::optional<std::string> adresse_bus_systeme;
    // The authorisation client library; none for the program's own.
    std::optional<std::string> bibliotheque_polkit;
    // Where Downloads is; the XDG folder of the user unless a test gives its own.
    std::function<std::optional<std::filesystem::path>()> dossier_telechargements;
    // How a position is sought; its bus is the system bus above unless it names one of its own.
    ReglagesPosition position;
};

class ServicesLinux final : public ServicesNatifs {
  public:
    explicit ServicesLinux(ConfigurationServices configuration = {});

    std::expected<EtatBiometrie, std::string> etat_biometrie() override;
    std::expected<ResultatBiometrie, std::string> confirmer_biometrie(std::string_view raison) override;
    std::expected<CleAppareilCreee, std::string> creer_cle_appareil() override;
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> etat_cle_appareil() override;
    std::expected<std::vector<std::uint8_t>, std::string> signer_avec_cle_appareil(
        const std::vector<std::uint8_t>& message, std::string_view raison) override;
    std::expected<void, std::string> effacer_cle_appareil() override;
    std::expected<AccesContacts, std::string> acceder_contacts(ModeContacts mode) override;
    std::expected<Position, std::string> obtenir_position(bool demander) override;
    std::expected<void, std::string> verifier_telechargements() override;
    std::expected<FichierEnregistre, std::string> ecrire_dans_telechargements(
        std::string_view nom, const std::vector<std::uint8_t>& contenu) override;

  private:
    ConfirmationPolkit confirmation_;
    std::function<std::optional<std::filesystem::path>()> dossier_telechargements_;
    ReglagesPosition position_;
};

}  // namespace tarvenn::natif
