// The application's compiled-in configuration: identity, version and windows.
#include "interface/configuration.h"

namespace tarvenn::interface {

cadre::DescripteurFenetre fenetre_principale() {
    cadre::DescripteurFenetre f;
    f.label = "main";
    f.titre = std::string(nom_produit);
    f.page = "index.html";
    f.largeur = 1180;
    f.hauteur = 760;
    f.largeur_min = 360;
    f.hauteur_min = 560;
    f.centree = true;
    f.visible = true;
    return f;
}

std::expected<cadre::ContexteApplication, std::string> creer_contexte_application(
    std::shared_ptr<const cadre::SourceRessources> table) {
    if (!table) return std::unexpected("table des ressources absente");
    cadre::ContexteApplication c;
    c.nom = std::string(nom_produit);
    c.identifiant = std::string(identifiant_application);
    c.version = std::string(version_paquet);
    c.fenetres.push_back(fenetre_principale());
    c.ressources = std::move(table);
    return c;
}

}  // namespace tarvenn::interface
