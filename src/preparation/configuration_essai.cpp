// Reading the test fields of the configuration from a JSON file.
#include "preparation/configuration_essai.h"

#include <algorithm>
#include <array>
#include <utility>

#include "coffre/fichiers_locaux.h"
#include "commun/json_analyse.h"

namespace tarvenn::preparation {

// An absent key leaves its optional empty, so callers can tell a field that was not given from one
// that was. The first fault ends the reading with its message, and no partly filled configuration
// is returned.
std::expected<ConfigurationEssai, std::string> lire_configuration_essai(std::string_view texte) {
    auto racine = commun::analyser_json_strict(texte);
    if (!racine) return std::unexpected("configuration illisible : " + racine.error());
    if (!racine->is_object())
        return std::unexpected(std::string("configuration illisible : objet JSON attendu"));
    ConfigurationEssai c;
    using Membre = std::optional<std::string> ConfigurationEssai::*;
    // Each key maps to a pointer to member, so one loop fills all seven fields. A field added to
    // ConfigurationEssai needs its pair here and a larger array size, or its key is refused as
    // unknown.
    const std::array<std::pair<std::string_view, Membre>, 7> cles = {{
        {"fichierCa", &ConfigurationEssai::fichier_ca},
        {"adresseAppairage", &ConfigurationEssai::adresse_appairage},
        {"origineDorsaline", &ConfigurationEssai::origine_dorsaline},
        {"baseApi", &ConfigurationEssai::base_api},
        {"origineApplication", &ConfigurationEssai::origine_application},
        {"domaine", &ConfigurationEssai::domaine},
        {"dossierMaj", &ConfigurationEssai::dossier_maj},
    }};
    for (const auto& membre : racine->items()) {
        const std::string& cle = membre.key();
        const auto& valeur = membre.value();
        auto it = std::find_if(cles.begin(), cles.end(), [&](const auto& p) { return p.first == cle; });
        if (it == cles.end()) return std::unexpected("configuration : clé inconnue « " + cle + " »");
        // A JSON null is refused like a number: a field is left unset by omitting its key.
        if (!valeur.is_string()) return std::unexpected("configuration : « " + cle + " » doit être un texte");
        c.*(it->second) = valeur.get<std::string>();
    }
    return c;
}

std::expected<ConfigurationEssai, std::string> charger_configuration_essai(const std::string& chemin) {
    auto octets = coffre::charger_fichier_entier(chemin);
    if (!octets) return std::unexpected("configuration illisible : " + chemin + " : " + octets.error().texte);
    // The view borrows the bytes of `octets`, which live until the return; the texts kept are
    // copies.
    return lire_configuration_essai(
        std::string_view(reinterpret_cast<const char*>(octets->data()), octets->size()));
}

}  // namespace tarvenn::preparation
