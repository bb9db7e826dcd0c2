// The compiled-in description of the application that the framework is built from:
// identity, version, the windows it creates and the source of its embedded pages.
#pragma once

#include "cadre/ressources.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvenn::cadre {

struct DescripteurFenetre {
    std::string label;  // "main", "mini", …; only "main" and "mini" get the command bridge
    std::string titre;
    std::string page;   // path under the application scheme, e.g. "index.html" or "index.html?vue=mini"
    int largeur = 800;
    int hauteur = 600;
    int largeur_min = 0;
    int hauteur_min = 0;
    bool centree = true;
    bool visible = true;
};

struct ContexteApplication {
    std::string nom;          // "Tarvenn Phone"
    std::string identifiant;  // "re.tarvenn.phone": also the single-instance name
    std::string version;      // "0.2.12"
    std::vector<DescripteurFenetre> fenetres;  // created by setup, in this order
    std::shared_ptr<const SourceRessources> ressources;
};

}  // namespace tarvenn::cadre
