// The compiled-in description of the application that the framework is built from:
// identity, version, the windows it creates and the source of its embedded pages.
#pragma once

#include "cadre/ressources.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::cadre {

struct DescripteurFenetre {
    std::string label;  // "main", "mini", …; only "main" and "mini" get the command bridge
    std::string titre;
    std::string page;  // path under the application scheme, e.g. "index.html" or "index.html?vue=mini"
    int largeur = 800;
    int hauteur = 600;
    int largeur_min = 0;
    int hauteur_min = 0;
    bool centree = true;
    bool visible = true;
};

struct ContexteApplication {
    std::string nom;                           // "Tarvenn Phone"
    std::string identifiant;                   // "re.tarvenn.phone": also the single-instance name
    std::string version;                       // "0.2.12"
    std::vector<DescripteurFenetre> fenetres;  // created by setup, in this order
    std::shared_ptr<const SourceRessources> ressources;
    // The windows' icon: 32 × 32 RGBA, rows of 128 bytes (static data); none when empty.
    std::span<const std::uint8_t> icone;
    // Which framework operation ("plugin:{service}|{operation}") a window's page may call; none when unset.
    std::function<bool(std::string_view nom, std::string_view fenetre, bool local)> autorise;
};

}  // namespace tarvenn::cadre
