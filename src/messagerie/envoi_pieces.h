// Sending voice messages and attachments: the Base64 content checked against its limits, posted raw to the
// switch, tried again when the outcome is unknown, and the returned message merged into the thread.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "messagerie/outils_messagerie.h"

namespace tarvenn::messagerie {

inline constexpr std::size_t vocal_base64_max = 1'333'341;
inline constexpr std::size_t vocal_octets_max = 1'000'000;
inline constexpr std::size_t piece_base64_max = 27'962'034;
inline constexpr std::size_t piece_octets_max = 20'971'520;

// "audio/webm", "audio/ogg" or "audio/mp4" by the first bytes; none when no signature matches.
std::optional<std::string> type_audio_vocal(std::span<const uint8_t> octets);

// A file name holds at most 255 bytes; a saved attachment may take " (999)" before its extension.
inline constexpr std::size_t nom_piece_octets_max = 255 - 6;

// The file name without folder parts, surrounding blanks, control characters and bidirectional controls, at
// most 120 characters and `nom_piece_octets_max` bytes, cut between two characters (extension kept when it
// can be); none for an empty name, "." or "..".
std::optional<std::string> nom_fichier_piece(std::string_view nom);

struct EnvoiVocal {
    nlohmann::ordered_json destinataire;
    std::string audio;  // Base64
    uint64_t duree_ms = 0;
    std::vector<uint8_t> ondes;
    std::string id_client;
    std::optional<std::string> organisation;
    std::optional<std::string> reponse_a;
};

struct EnvoiPiece {
    nlohmann::ordered_json destinataire;
    std::string fichier;  // Base64
    std::string nom;
    std::optional<std::string> texte;
    std::string id_client;
    std::optional<std::string> organisation;
    std::optional<std::string> reponse_a;
};

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> envoyer_vocal(ClientStandardPartage s,
                                                                                  EnvoiVocal envoi);
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> envoyer_piece(ClientStandardPartage s,
                                                                                  EnvoiPiece envoi);

}  // namespace tarvenn::messagerie
