// The application scheme "tarvenn-app://localhost/": pages and assets answered from the embedded table,
// registered as secure and CORS-enabled so module scripts, crypto.subtle and the camera work.
#pragma once

#include "cadre/ressources.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tarvenn::cadre {

void enregistrer_schema_application(WebKitWebContext* contexte,
                                    std::shared_ptr<const SourceRessources> source);

// Serving rules of the embedded assets.

// The request path with one trailing "/" removed, percent escapes decoded and the leading "/" removed;
// empty gives "index.html".
std::string chemin_demande(std::string_view chemin_url);

// Content type: from the content first (a WOFF2 font, a page opening with a document type), else from the
// extension of the requested path.
std::string type_contenu(std::span<const unsigned char> contenu, std::string_view chemin);

// The configured policy with the hashes appended to the sources of script-src, directives joined by "; ".
std::string politique_avec_empreintes(std::string_view politique, std::span<const std::string_view> scripts);

// One answer of the table for a request path: tries the key, the key with ".html", with "/index.html",
// then "/index.html"; a page (key ending ".html") carries the Content-Security-Policy header.
struct ActifServi {
    std::string cle;
    Ressource ressource;
};
std::optional<ActifServi> servir_actif(const TableActifs& table, std::string_view chemin_url,
                                       std::string_view politique);

// The source the application scheme answers from; `sur_absence` hears every request nothing answered.
class SourceActifs final : public SourceRessources {
  public:
    SourceActifs(std::shared_ptr<const TableActifs> table, std::string politique,
                 std::function<void(std::string_view)> sur_absence = {});
    std::optional<Ressource> trouver(std::string_view chemin) const override;

  private:
    std::shared_ptr<const TableActifs> table_;
    std::string politique_;
    std::function<void(std::string_view)> sur_absence_;
};

}  // namespace tarvenn::cadre
