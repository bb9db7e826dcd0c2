// The test fields of the configuration: service addresses and an extra authority file that replace the
// compiled-in values. banc reads them from its --config file; the program reads them only when it was built
// with a test configuration file (the CMake option TARVENN_CONFIGURATION_ESSAI), never from the environment.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::preparation {

struct ConfigurationEssai {
    // A PEM file of authorities trusted besides the system's by every HTTPS client: phone API and pairing,
    // account API, practice-management relay, caller identification, updates, end-to-end service.
    std::optional<std::string> fichier_ca;
    // The phone API's pairing address (https, path /postes/appairage); the API base is derived from it.
    std::optional<std::string> adresse_appairage;
    // Where a bare 8-character pairing code is tried when the switch's pairing service does not know it.
    std::optional<std::string> origine_dorsaline;
    // The account API: its origin, the origin serving /api/v1/app/, and the domain bearer tokens go to.
    std::optional<std::string> base_api;
    std::optional<std::string> origine_application;
    std::optional<std::string> domaine;
    // The update folder ("https://host/…/", manifest latest.json and archives below it).
    std::optional<std::string> dossier_maj;
};

// The JSON object of a configuration file: keys "fichierCa", "adresseAppairage", "origineDorsaline",
// "baseApi", "origineApplication", "domaine", "dossierMaj", each a text and each optional; any other key is
// refused so that a misspelt key cannot pass unnoticed.
std::expected<ConfigurationEssai, std::string> lire_configuration_essai(std::string_view texte);

// The same, from a file.
std::expected<ConfigurationEssai, std::string> charger_configuration_essai(const std::string& chemin);

}  // namespace tarvenn::preparation
