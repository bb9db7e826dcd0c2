#include "natif/services_linux.h"

#include "natif/etat_natif.h"
#include "natif/telechargements.h"

namespace tarvenn::natif {
namespace {

// The device key, contacts and location are served by layers of their own; until one is given, the
// operation is unavailable.
std::unexpected<std::string> sans_couche() {
    return std::unexpected(std::string(texte_services_indisponibles));
}

}  // namespace

ServicesLinux::ServicesLinux(ConfigurationServices configuration)
    : confirmation_(configuration.echeances ? configuration.echeances : echeances_systeme(),
                    std::move(configuration.adresse_bus_systeme)),
      dossier_telechargements_(
          configuration.dossier_telechargements
              ? std::move(configuration.dossier_telechargements)
              : std::function<std::optional<std::filesystem::path>()>(natif::dossier_telechargements)) {}

std::expected<EtatBiometrie, std::string> ServicesLinux::etat_biometrie() {
    return confirmation_.etat();
}

std::expected<ResultatBiometrie, std::string> ServicesLinux::confirmer_biometrie(std::string_view raison) {
    return confirmation_.confirmer(raison);
}

std::expected<CleAppareilCreee, std::string> ServicesLinux::creer_cle_appareil() {
    return sans_couche();
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> ServicesLinux::etat_cle_appareil() {
    return sans_couche();
}

std::expected<std::vector<std::uint8_t>, std::string> ServicesLinux::signer_avec_cle_appareil(
    const std::vector<std::uint8_t>&, std::string_view) {
    return sans_couche();
}

std::expected<void, std::string> ServicesLinux::effacer_cle_appareil() {
    return sans_couche();
}

std::expected<AccesContacts, std::string> ServicesLinux::acceder_contacts(ModeContacts) {
    return sans_couche();
}

std::expected<Position, std::string> ServicesLinux::obtenir_position(bool) {
    return sans_couche();
}

std::expected<FichierEnregistre, std::string> ServicesLinux::enregistrer_dans_telechargements(
    std::string_view nom, const std::vector<std::uint8_t>& contenu) {
    return natif::enregistrer_dans_telechargements(dossier_telechargements_(), nom, contenu);
}

}  // namespace tarvenn::natif
