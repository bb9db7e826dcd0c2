// Web addresses parsed by curl's URL parser into their parts, with hosts compared exactly (never by text
// prefix) and the re-serialised address that is the only form handed on to an opener or a request.
#pragma once

#include <cstdint>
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

// Host exactly `hote` (ASCII case ignored on both sides).
bool hote_exact(const Url& url, std::string_view hote);
// Host exactly "localhost" or "127.0.0.1".
bool hote_local(const Url& url);
// Host equal to `domaine` or ending with "." + `domaine` (a sub-domain); "xdomaine" or "domaine.evil" do not.
bool hote_dans_domaine(const Url& url, std::string_view domaine);

}  // namespace tarvenn::commun
