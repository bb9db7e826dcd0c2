// The application's compiled-in configuration: identity, version, windows, policy, services and permissions.
#include "interface/configuration.h"

#include <algorithm>

namespace tarvenn::interface {
namespace {

// The mark on a transparent square: a rounded tile with a "T", drawn once at compile time.
constexpr std::array<std::uint8_t, 4096> dessiner_icone() {
    // Zero-filled, so a pixel that the loop skips stays fully transparent.
    std::array<std::uint8_t, 4096> px{};
    for (int y = 0; y < cote_icone; ++y) {
        for (int x = 0; x < cote_icone; ++x) {
            // Distance to the central band 8..23, zero inside it: x = 3 gives 5, x = 30 gives 7.
            const int dx = x < 8 ? 8 - x : (x > 23 ? x - 23 : 0);
            const int dy = y < 8 ? 8 - y : (y > 23 ? y - 23 : 0);
            // A corner is a quarter disc of radius 7. Pixel (3, 4) gives 25 + 16 = 41 and is
            // inside; (3, 3) gives 50 and is left out.
            const bool dedans = x >= 1 && x <= 30 && y >= 1 && y <= 30 && dx * dx + dy * dy <= 49;
            // The bar covers columns 9 to 22, the stem columns 14 to 17; both are centred on 15.5,
            // the middle of the tile.
            const bool lettre =
                (y >= 9 && y <= 12 && x >= 9 && x <= 22) || (x >= 14 && x <= 17 && y >= 9 && y <= 23);
            // Four bytes per pixel: the last one, (31, 31), starts at 4092 and ends the array
            // exactly.
            auto* p = &px[static_cast<std::size_t>((y * cote_icone + x) * 4)];
            if (!dedans) continue;
            p[0] = lettre ? 0xff : 0x1f;
            p[1] = lettre ? 0xff : 0x5f;
            p[2] = lettre ? 0xff : 0xd6;
            p[3] = 0xff;
        }
    }
    return px;
}

// Static storage, so the span given by icone_fenetre stays valid for the whole run.
constexpr std::array<std::uint8_t, 4096> icone = dessiner_icone();

constexpr std::string_view politique =
    "default-src 'self'; img-src 'self' data: blob: https://tile.openstreetmap.org; "
    "style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'; "
    "connect-src ipc: http://ipc.localhost; media-src 'self' blob:";
// The policy spells the tile origin out; changing the constant in the header alone stops the build
// here.
static_assert(politique.find(origine_tuiles) != std::string_view::npos);

// Keep the size equal to the number of entries. With fewer, the array ends in empty names, and
// autorise would then accept an empty name.
constexpr std::array<std::string_view, 10> operations = {
    "plugin:window|close",     "plugin:window|hide",           "plugin:window|minimize",
    "plugin:window|set_size",  "plugin:window|start_dragging", "plugin:updater|check",
    "plugin:updater|download", "plugin:updater|install",       "plugin:updater|download_and_install",
    "plugin:process|restart",
};

}  // namespace

std::span<const std::uint8_t, 4096> icone_fenetre() {
    return icone;
}

std::string_view politique_securite() {
    return politique;
}

// On mobile, https links are limited to the web host and three path prefixes, while the tarvenn
// scheme has no such filter.
cadre::Json reglages_greffons() {
    const std::string web(hote_web);
    return cadre::Json{
        {"deep-link",
         {{"desktop", {{"schemes", {"tarvenn"}}}},
          {"mobile", cadre::Json::array({{{"appLink", true},
                                          {"host", web},
                                          {"pathPrefix", {"/i/", "/m/", "/g/"}},
                                          {"scheme", {"https"}}},
                                         {{"appLink", false}, {"scheme", {"tarvenn"}}}})}}},
        {"updater",
         {{"endpoints", {"https://" + std::string(hote_mises_a_jour) + "/maj/latest.json"}},
          {"pubkey", std::string(cle_publique_maj)}}},
    };
}

std::span<const std::string_view> operations_permises() {
    return operations;
}

// Names are compared whole: "plugin:window|hide" passes from a local "mini" window, but is refused
// from any other label or from a remote page.
bool autorise(std::string_view nom, std::string_view fenetre, bool local) {
    if (!local || (fenetre != "main" && fenetre != "mini")) return false;
    return std::find(operations.begin(), operations.end(), nom) != operations.end();
}

cadre::DescripteurFenetre fenetre_principale() {
    cadre::DescripteurFenetre f;
    // autorise tests for this exact label; renaming it here alone would refuse the window every
    // operation.
    f.label = "main";
    f.titre = std::string(nom_produit);
    f.page = "index.html";
    // The size the page asks for its window when it mounts (`plugin:window|set_size`): the window opens
    // centred at that size, so the page's request changes nothing and the window stays where it opened.
    f.largeur = 1100;
    f.hauteur = 700;
    f.largeur_min = 360;
    f.hauteur_min = 560;
    f.centree = true;
    f.visible = true;
    return f;
}

std::expected<cadre::ContexteApplication, std::string> creer_contexte_application(
    std::shared_ptr<const cadre::SourceRessources> table) {
    // The one failure of this function, tested before the table is moved into the context.
    if (!table) return std::unexpected("table des ressources absente");
    cadre::ContexteApplication c;
    c.nom = std::string(nom_produit);
    c.identifiant = std::string(identifiant_application);
    c.version = std::string(version_paquet);
    c.fenetres.push_back(fenetre_principale());
    c.ressources = std::move(table);
    c.autorise = autorise;
    c.icone = icone_fenetre();
    return c;
}

}  // namespace tarvenn::interface
