// The engine's configuration folder written before every start: "config" (one key and value per line),
// empty "accounts" and "contacts", "uuid", the tone folder; and the free control port it names.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::moteur {

// Where the engine's modules are read when no folder sits beside the engine.
inline constexpr std::string_view dossier_modules_systeme = "/usr/lib/baresip/modules";

struct ConfigurationMoteur {
    std::filesystem::path dossier;
    std::filesystem::path dossier_enregistrements;
    // The engine's module folder ("module_path", the first line).
    std::filesystem::path dossier_modules{std::string(dossier_modules_systeme)};
    std::vector<std::string> serveurs_dns;
    // Device ids; empty after trimming counts as absent.
    std::optional<std::string> micro;
    std::optional<std::string> haut_parleur;
    std::optional<std::string> sonnerie;
    std::optional<std::string> adresse_sip;
    std::optional<std::filesystem::path> fichier_ca;
    std::optional<std::string> uuid_instance;
    uint32_t keepalive = 0;
    bool sndfile = false;
    bool annulation_echo = false;
    bool itinerance = false;
    int8_t gain_micro = 0;
    // Writes the tone files into the tone folder; its failures are ignored.
    std::function<void(const std::filesystem::path&)> ecrire_tonalites;
    // Runs the folder's writes (its argument) only while this start still holds, under the lock that orders
    // it with a stop or an account wipe; false when it no longer holds and nothing was written. None: the
    // writes always run.
    std::function<bool(const std::function<void()>&)> sous_garde;
};

// The failure of a start whose writes were refused by `sous_garde`.
inline constexpr std::string_view texte_demarrage_remplace = "démarrage remplacé";

struct ConfigurationEcrite {
    uint16_t port = 0;
    std::string texte;
};

// Chooses a free control port on 127.0.0.1 and writes the folder. The error is a French text naming the
// file or folder and the system error.
std::expected<ConfigurationEcrite, std::string> ecrire_configuration_moteur(
    const ConfigurationMoteur& config);

// The text of "config" for a control port and a tone folder (none: no tone folder). Fails when a folder's
// path text holds a control character.
std::expected<std::string, std::string> texte_configuration(
    const ConfigurationMoteur& config, uint16_t port, const std::optional<std::filesystem::path>& tonalites);

// One line: the key, spaces up to 24 characters (at least one), the value, a line feed.
void ajouter_cle_config(std::string& texte, std::string_view cle, std::string_view valeur);

// A path as text, invalid UTF-8 replaced and "\" turned into "/".
std::string chemin_texte(const std::filesystem::path& chemin);
// True when that text holds no white space (ASCII or Unicode).
bool chemin_sans_espace(const std::filesystem::path& chemin);
// A chosen device trimmed; "" when absent, empty, or holding a control character or white space.
std::string nom_peripherique(const std::optional<std::string>& peripherique);
// The text trimmed, or none when nothing is left.
std::optional<std::string> texte_non_vide(std::string_view texte);
// 36 characters, "-" at 8, 13, 18 and 23, lower-case hexadecimal elsewhere.
bool uuid_valide(std::string_view texte);

// The tone folder: `dossier` when its path text has no white space, else the private folder
// "tarvenn-tonalites", else none.
std::optional<std::filesystem::path> dossier_tonalites(const std::filesystem::path& dossier);

// The module folder for an engine executable: "modules" beside it when it exists, else the system's.
std::filesystem::path choisir_dossier_modules(const std::filesystem::path& executable);

}  // namespace tarvenn::moteur
