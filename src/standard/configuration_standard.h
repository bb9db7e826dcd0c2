// Where the maker's services are for the phone-API side: the built-in pairing address, the
// practice-management product's public address, and, for tests only, authorities trusted in addition to the
// system's.
#pragma once

#include <optional>
#include <string>

namespace tarvenn::standard {

struct ConfigurationStandard {
    // An https address whose path is /postes/appairage; the phone API's base is derived from it.
    std::string adresse_appairage;
    // Where a bare 8-character code is tried when the switch's pairing service does not know it.
    std::string origine_dorsaline;
    // The user agent of every phone-API client.
    std::string agent_utilisateur;
    // A PEM file of extra authorities (tests inject their own here; the product leaves it empty).
    std::optional<std::string> fichier_ca;
};

// The compiled-in configuration: the one place that names the maker's hosts.
ConfigurationStandard configuration_standard_compilee();

}  // namespace tarvenn::standard
