// Web addresses parsed by curl's URL parser into their parts, with hosts compared exactly (never by text
// prefix) and the re-serialised address that is the only form handed on to an opener or a request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::commun {

struct Url {
    std::string schema;                      // lower case, as curl returns it
    std::string hote;                        // as written (case kept); "[::1]" for IPv6
    std::optional<std::uint16_t> port;       // none when absent or equal to the scheme's default (443, 80)
    std::optional<std::string> utilisateur;  // userinfo, when present
    std::optional<std::string> mot_de_passe;
    std::string chemin;                   // "/" at least
    std::optional<std::string> requete;   // without "?"
    std::optional<std::string> fragment;  // without "#"
    std::string serialisee;               // curl's full form of the address

    // Host in ASCII lower case, the form every comparison uses.
    std::string hote_minuscule() const;
    bool a_identifiants() const { return utilisateur.has_value() || mot_de_passe.has_value(); }
};

// Parses an absolute address ("scheme://host…"). Refused (none): curl cannot parse it, it has no host,
// or the text holds a control or white-space character or is not valid UTF-8. Schemes unknown to curl
// are parsed when written with "//".
std::optional<Url> analyser_url(std::string_view texte);

// An absolute path ("/…", with its query) resolved against `base`: the base's origin followed by that path,
// in curl's serialised form. None when either part cannot be parsed.
std::optional<std::string> resoudre_chemin(std::string_view base, std::string_view chemin);

// Host exactly `hote` (ASCII case ignored on both sides).
bool hote_exact(const Url& url, std::string_view hote);
// Host exactly "localhost" or "127.0.0.1".
bool hote_local(const Url& url);
// Host equal to `domaine` or ending with "." + `domaine` (a sub-domain); "xdomaine" or "domaine.evil" do not.
bool hote_dans_domaine(const Url& url, std::string_view domaine);

// The firm's address as typed, reduced to its origin: trimmed of white space and final "/", "https://" added
// without a scheme, the host in its ASCII form (IDNA) and lower case, the port kept unless the scheme's own.
// Refusals: "Adresse du cabinet illisible.", "Adresse du cabinet sans domaine.", "L'adresse du cabinet doit
// être en HTTPS." (plain http only for localhost and 127.0.0.1).
std::expected<std::string, std::string> verifier_adresse_cabinet(std::string_view adresse);

// Percent-encoding of one path segment or query value: the unreserved characters (ASCII letters, digits,
// "-._~") kept, every other byte written "%XX" in upper case, so nothing typed can add a segment or a pair.
std::string encoder_composant_url(std::string_view texte);
// A value of an application/x-www-form-urlencoded query or body: ASCII letters, digits and "*-._" kept,
// space written "+", every other byte "%XX" in upper case.
std::string encoder_formulaire(std::string_view texte);

}  // namespace tarvenn::commun
