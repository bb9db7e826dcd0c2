// The pages and assets served to the web views under the application scheme.
// The program's table of embedded assets answers here; tests give a small table of their own.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvenn::cadre {

inline constexpr std::string_view schema_application = "tarvenn-app";
inline constexpr std::string_view hote_application = "localhost";

struct Ressource {
    std::vector<unsigned char> contenu;
    std::string type;                                           // content type
    std::vector<std::pair<std::string, std::string>> en_tetes;  // extra response headers (security policy)
};

class SourceRessources {
  public:
    virtual ~SourceRessources() = default;
    // The resource for a request path ("/", "/index.html", "/assets/x.js"); query and fragment excluded.
    virtual std::optional<Ressource> trouver(std::string_view chemin) const = 0;
};

// The embedded assets themselves: exact-match lookup of a key ("/index.html"), the bytes decompressed anew
// at each call; and the hash texts ("'sha256-…'") a page served under a key adds to its script sources.
class TableActifs {
  public:
    virtual ~TableActifs() = default;
    virtual std::optional<std::vector<unsigned char>> lire(std::string_view cle) const = 0;
    virtual std::vector<std::string_view> empreintes(std::string_view cle) const = 0;
};

}  // namespace tarvenn::cadre
