/*
 * Forwards each operation to the part that does the work: owner confirmation, the address books,
 * the position search or the Downloads functions. The constructor fills in the defaults and shares
 * one bus address between confirmation and position. The device-key operations answer with the
 * unavailable text.
 */
#include "natif/services_linux.h"

#include "natif/contacts_eds.h"
#include "natif/etat_natif.h"
#include "natif/telechargements.h"

namespace tarvenn::natif {
namespace {

// The device key is served by a layer of its own; until it is given, the operation is unavailable.
std::unexpected<std::string> sans_couche() {
    return std::unexpected(std::string(texte_services_indisponibles));
}

}  // namespace

// A null deadline source or an empty folder function falls back to the system one. The
// confirmation is given the bus address in the initialiser list, before the body moves it away.
ServicesLinux::ServicesLinux(ConfigurationServices configuration)
    : confirmation_(configuration.echeances ? configuration.echeances : echeances_systeme(),
                    configuration.adresse_bus_systeme, configuration.bibliotheque_polkit),
      dossier_telechargements_(
          configuration.dossier_telechargements
              ? std::move(configuration.dossier_telechargements)
              : std::function<std::optional<std::filesystem::path>()>(natif::dossier_telechargements)),
      position_(std::move(configuration.position)) {
    // A bus address set in the position settings themselves wins over the common one.
    if (!position_.adresse_bus) position_.adresse_bus = std::move(configuration.adresse_bus_systeme);
}

std::expected<EtatBiometrie, std::string> ServicesLinux::etat_biometrie() {
    return confirmation_.etat();
}

std::expected<ResultatBiometrie, std::string> ServicesLinux::confirmer_biometrie(std::string_view raison) {
    return confirmation_.confirmer(raison);
}

// The error from sans_couche() converts to the return type of each of the four key operations,
// whatever their value type.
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

std::expected<AccesContacts, std::string> ServicesLinux::acceder_contacts(ModeContacts mode) {
    return lire_carnet_adresses(mode);
}

// The parameter is unnamed because asking or not makes no difference to the search.
std::expected<Position, std::string> ServicesLinux::obtenir_position(bool) {
    return position_geoclue(position_);
}

std::expected<void, std::string> ServicesLinux::verifier_telechargements() {
    // The folder is looked up again at each call. The natif:: prefix is needed, since the member
    // of the same name hides the free function.
    return natif::verifier_telechargements(dossier_telechargements_());
}

std::expected<FichierEnregistre, std::string> ServicesLinux::ecrire_dans_telechargements(
    std::string_view nom, const std::vector<std::uint8_t>& contenu) {
    return natif::ecrire_dans_telechargements(dossier_telechargements_(), nom, contenu);
}

}  // namespace tarvenn::natif
