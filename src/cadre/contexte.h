// The compiled-in description of the application that the framework is built from:
// identity, version, the windows it creates and the source of its embedded pages.
#pragma once

#include "cadre/ressources.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::cadre {

// What a window showing an outside page does with a navigation of that page.
enum class DecisionNavigation {
    suivre,   // the page goes there
    refuser,  // the page stays where it is
    fermer,   // refused, and the window closes once the current event is over
};

// What an outside page asks for.
enum class GenrePermission {
    micro_camera,  // microphone and/or camera
    ecran,         // the screen (display capture)
    autre,         // anything else (position, notifications, …)
};

// The hooks of a window that shows an outside page. They run on the main thread; an unset hook refuses.
struct GardeFenetre {
    // A navigation of the page's main frame to `uri` (new windows are always refused).
    std::function<DecisionNavigation(std::string_view uri)> navigation;
    // A permission asked by the page now at `uri_page`.
    std::function<bool(GenrePermission genre, std::string_view uri_page)> permission;
    // The window was destroyed (its close button, its page's closing, or a window opened in its place);
    // not called when the application itself ends.
    std::function<void()> detruite;
};

// A window on an outside page: no command bridge, its navigation and permissions decided by its hooks.
struct PageExterieure {
    std::string adresse;  // loaded at creation
    GardeFenetre garde;
    bool webrtc = false;
    // Test builds: fake capture devices instead of the real ones.
    bool peripheriques_factices = false;
    // Test builds: a certificate file (PEM) accepted for `hote_certificat` besides the system authorities.
    std::optional<std::string> certificat_accepte;
    std::string hote_certificat;
};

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
