// The application's compiled-in configuration: identity, version, windows, security policy, deep-link and
// update settings, packaging and the framework operations the pages may call. One place holds these values.
#pragma once

#include "cadre/contexte.h"
#include "cadre/porte_commandes.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvenn::interface {

// Identity.
inline constexpr std::string_view nom_produit = "Tarvenn Phone";
inline constexpr std::string_view identifiant_application = "re.tarvenn.phone";
inline constexpr std::string_view version_paquet = "0.2.12";
struct VersionAnalysee {
    int majeure, mineure, correctif;
};
inline constexpr VersionAnalysee version_analysee{0, 2, 12};
inline constexpr std::string_view auteurs = "Tarvenn";
inline constexpr std::string_view description = "Tarvenn Phone : softphone des cabinets, relié à Dorsaline";
inline constexpr std::string_view nom_paquet = "tarvenn-phone";

// Addresses of the maker's services, under the reserved example domain until release.
inline constexpr std::string_view hote_web = "tarvenn.example";
inline constexpr std::string_view hote_mises_a_jour = "maj.tarvenn.example";
inline constexpr std::string_view origine_tuiles = "https://tile.openstreetmap.org";
// Page of a development build only: release windows never leave the application scheme.
inline constexpr std::string_view adresse_developpement = "http://127.0.0.1:1420/";

// The public half of the update signing key: Base64 of a two-line minisign public-key file.
inline constexpr std::string_view cle_publique_maj =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjlCRTQ2RERDQkY5MjdCNQpSV1MxSi9uTDNVYStLZDJLS3R2dXBP"
    "bElqT0tlUFhDaENkS0hJRUVsN002TUl1V2l6bm9MbEcwZQo=";

// The window icon: 32 × 32 RGBA, row after row.
inline constexpr int cote_icone = 32;
std::span<const std::uint8_t, 4096> icone_fenetre();

// Packaging: the icon set in order, and the one external program.
inline constexpr std::array<std::string_view, 5> icones_paquet = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico", "icons/icon.icns"};
inline constexpr std::array<std::string_view, 1> programmes_externes = {"binaries/baresip"};

// The content-security policy of the pages; the served page adds its script hashes to script-src.
std::string_view politique_securite();

// Settings of the deep-link and update services: {"deep-link": …, "updater": …}.
cadre::Json reglages_greffons();

// Framework operations ("plugin:{service}|{operation}") the pages may call.
std::span<const std::string_view> operations_permises();
// Allowed when the table has the name, the page is local and the window is exactly "main" or "mini".
bool autorise(std::string_view nom, std::string_view fenetre, bool local);

// The main window: its label, title, page and size limits.
cadre::DescripteurFenetre fenetre_principale();

// Builds the framework's application context from the table of embedded pages.
std::expected<cadre::ContexteApplication, std::string> creer_contexte_application(
    std::shared_ptr<const cadre::SourceRessources> table);

}  // namespace tarvenn::interface
