// The application's compiled-in configuration: identity, version and windows.
// One place holds these values; the framework's context is built from them.
#pragma once

#include "cadre/contexte.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tarvenn::interface {

inline constexpr std::string_view nom_produit = "Tarvenn Phone";
inline constexpr std::string_view identifiant_application = "re.tarvenn.phone";
inline constexpr std::string_view version_paquet = "0.2.12";

// The main window: its label, title, page and size limits.
cadre::DescripteurFenetre fenetre_principale();

// Builds the framework's application context from the table of embedded pages.
std::expected<cadre::ContexteApplication, std::string> creer_contexte_application(
    std::shared_ptr<const cadre::SourceRessources> table);

}  // namespace tarvenn::interface
