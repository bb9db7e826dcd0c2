// The update configuration from the compiled-in values: one update address for the manifest command, the
// address checks and the updater.
#include "maj/configuration_maj.h"

#include "interface/configuration.h"
#include "maj/mise_a_jour.h"

#include <unistd.h>

#include <system_error>

namespace tarvenn {
namespace {

// The folder holding the running program, when it is marked as a self-updating installation and the user may
// replace it as a whole.
std::optional<std::filesystem::path> dossier_programme_courant() {
    std::error_code ec;
    const auto programme = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const auto dossier = programme.parent_path();
    if (!std::filesystem::exists(dossier / marque_programme, ec)) return std::nullopt;
    if (::access(dossier.parent_path().c_str(), W_OK) != 0) return std::nullopt;
    return dossier;
}

}  // namespace

ConfigurationMaj configuration_maj_compilee() {
    ConfigurationMaj c;
    const auto greffons = interface::reglages_greffons();
    std::string manifeste = greffons["updater"]["endpoints"][0].get<std::string>();
    constexpr std::string_view fin = "latest.json";
    if (manifeste.ends_with(fin)) manifeste.resize(manifeste.size() - fin.size());
    c.dossier = std::move(manifeste);
    c.page_telechargement = "https://" + std::string(interface::hote_web) + "/application";
    c.cle_publique = greffons["updater"]["pubkey"].get<std::string>();
    c.version_locale = std::string(interface::version_paquet);
    c.dossier_programme = dossier_programme_courant();
    return c;
}

ConfigurationMaj configuration_maj(const cadre::EtatsApplication& etats) {
    if (auto placee = etats.obtenir<ConfigurationMaj>()) return *placee;
    return configuration_maj_compilee();
}

std::string texte_echec_requete_maj(const execution::http::ErreurHttp& erreur, const std::string& adresse) {
    return std::string(execution::http::libelle(erreur.genre)) + " pour " + adresse;
}

}  // namespace tarvenn
