// The compiled-in addresses of the maker's pairing service and of the practice-management product.
#include "standard/configuration_standard.h"

#include "commun/version.h"

namespace tarvenn::standard {

ConfigurationStandard configuration_standard_compilee() {
    ConfigurationStandard c;
    c.adresse_appairage = "https://api.tarvenn.example/postes/appairage";
    c.origine_dorsaline = "https://dorsaline.example";
    c.agent_utilisateur = std::string(commun::agent_programme);
    return c;
}

}  // namespace tarvenn::standard
