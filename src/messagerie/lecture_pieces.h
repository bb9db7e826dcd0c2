// Fetching what a message refers to: an attachment opened or saved into the user's download folder, a voice
// recording for playback; short-lived addresses renewed through the phone API and checked before use.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "messagerie/outils_messagerie.h"

namespace tarvenn::messagerie {

inline constexpr std::size_t telechargement_piece_max = 20'972'544;
inline constexpr std::size_t telechargement_vocal_max = 2'000'000;
inline constexpr const char* texte_non_enregistre = "Le fichier n'a pas pu être enregistré.";

struct ContenuPiece {
    std::string octets;
    std::string mime;
    std::string nom;
};

// Whether an address given by the switch may be used as is: not empty, and no expiry within 30 s.
bool adresse_fraiche(const std::string& url, const std::optional<std::string>& expire, int64_t maintenant_ms);

// The address of a download: a path on the phone API, with no "..", encoded dot, backslash, "//", "#",
// white space or control character; attachments under /postes/messages/piece/.
bool adresse_piece_valide(std::string_view url);
bool adresse_vocal_valide(std::string_view url);

// The content type of an answer: up to ";", trimmed; none when empty or not printable.
std::optional<std::string> type_contenu(const std::optional<std::string>& entete);

asio::awaitable<std::expected<ContenuPiece, std::string>> demander_piece(ClientStandardPartage s,
                                                                         std::string id, std::string piece);
asio::awaitable<std::expected<ContenuPiece, std::string>> demander_vocal(ClientStandardPartage s,
                                                                         std::string id);

// The download folders tried in order: the XDG download folder, ~/Downloads (when different), then
// `{data}/Telechargements`.
std::vector<std::filesystem::path> dossiers_telechargement(const std::filesystem::path& donnees);

// Writes the bytes under `nom` (or "nom (n).ext") into the first folder that takes them, never replacing a
// file; the written path, or "Le fichier n'a pas pu être enregistré.".
std::expected<std::filesystem::path, std::string> ecrire_telechargement(
    const std::vector<std::filesystem::path>& dossiers, const std::string& nom, const std::string& octets);

// A file received under an outside name saved like an attachment: the name through `nom_fichier_piece`
// ("fichier" when nothing is left of it), then `ecrire_telechargement` into `dossiers_telechargement(donnees)`.
// Empty bytes reserve the name for a writer that fills the file afterwards (a download of a window's page).
std::expected<std::filesystem::path, std::string> enregistrer_telechargement(const std::filesystem::path& donnees,
                                                                             std::string_view nom,
                                                                             const std::string& octets);

// The commands.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> lire_piece(ClientStandardPartage s,
                                                                               std::string id,
                                                                               std::string piece);
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> enregistrer_piece(ClientStandardPartage s,
                                                                                      std::string id,
                                                                                      std::string piece);
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> lire_vocal(ClientStandardPartage s,
                                                                               std::string id);

}  // namespace tarvenn::messagerie
