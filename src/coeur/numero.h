// Phone numbers and SIP addresses: cleaning, the international form used for comparisons, mobile forwarding
// numbers, the user part and host of a URI, the address the engine dials, and address comparisons.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvenn::coeur {

struct TableAppels;

inline constexpr const char* texte_numero_invalide = "Numéro invalide.";

// The dialable characters: digits, "*", "#", and a "+" only before any of them. Nothing when none is kept.
std::optional<std::string> nettoyer_numero(std::string_view texte);

// The cleaned number in international form when it can be (overseas prefixes, `indicatif`, "00").
std::optional<std::string> normaliser_numero(std::string_view texte, std::string_view indicatif);

// An accepted mobile forwarding number: a national 06/07 number, or "+" and 8 to 15 digits.
std::optional<std::string> normaliser_numero_mobile(std::string_view texte);

// Percent escapes decoded (a "+" may lead the two hex digits); bytes that are not UTF-8 become U+FFFD.
std::string decoder_pourcent(std::string_view texte);

// The user part of a URI (or the bare number), decoded; nothing for an empty, "anonymous" or "unknown" one.
std::optional<std::string> numero_de_uri(std::string_view texte);

// The host of a "sip:" or "sips:" URI in lower case, port kept.
std::optional<std::string> domaine_uri(std::string_view texte);

struct DomaineCompte {
    std::string hote;
    std::string transport;  // "udp", "tcp" or "tls"
};

// Host and transport of an account address; nothing without an address or a readable host.
std::optional<DomaineCompte> domaine_du_compte(const std::optional<std::string>& compte_standard);
std::optional<DomaineCompte> domaine_du_compte(const TableAppels& table);

struct UriAppel {
    std::string uri;
    bool via_standard = false;
    bool operator==(const UriAppel&) const = default;
};

// What the engine dials for `texte`, and whether it goes through the switch account; "Numéro invalide.".
std::expected<UriAppel, std::string> uri_appel(const TableAppels& table, std::string_view texte);

// User "@" lower-cased host (user kept as written), or the whole address lower-cased without a user.
std::string aor_de_uri(std::string_view texte);
bool meme_aor(std::string_view a, std::string_view b);

// A peer address reduced for comparison: scheme, parameters and ":5060" dropped, lower case.
std::string normaliser_uri_pair(std::string_view texte);

bool meme_domaine_compte(const std::optional<DomaineCompte>& compte, std::string_view uri);

bool est_numero_urgence(std::string_view numero);

// A switch line identifier: 1 to 128 of A-Z, a-z, 0-9, ".", "_", "-".
bool ligne_valide(std::string_view ligne);

}  // namespace tarvenn::coeur
