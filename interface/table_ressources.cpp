// The table of pages and assets embedded in the program, served under the application scheme.
// Until the web interface is built into the program, the table holds one page that names the application.
#include "interface/table_ressources.h"

#include <string_view>

namespace tarvenn::interface {
namespace {

constexpr std::string_view page_accueil = R"HTML(<!doctype html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0, viewport-fit=cover">
<meta name="color-scheme" content="light dark">
<title>Tarvenn Phone</title>
<style>body{font-family:sans-serif;display:grid;place-items:center;height:100vh;margin:0}</style>
</head>
<body><div id="racine"><h1>Tarvenn Phone</h1></div></body>
</html>
)HTML";

class TableEmbarquee final : public cadre::SourceRessources {
public:
    std::optional<cadre::Ressource> trouver(std::string_view) const override {
        cadre::Ressource r;
        r.contenu.assign(page_accueil.begin(), page_accueil.end());
        r.type = "text/html";
        r.en_tetes.emplace_back("Content-Security-Policy",
                                "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'");
        return r;
    }
};

}  // namespace

std::shared_ptr<const cadre::SourceRessources> table_ressources() { return std::make_shared<TableEmbarquee>(); }

}  // namespace tarvenn::interface
