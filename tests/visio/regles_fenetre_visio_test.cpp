// The room window's rules, without a display: where its page may go, and what it may use. Origins are
// compared as the address parser gives them, never as text prefixes.
#include <gtest/gtest.h>

#include "visio/fenetre_visio.h"

namespace tarvenn::visio {
namespace {

const std::string origine = "https://visio.tarvenn.example:8443";

TEST(ReglesFenetreVisio, NavigationDeLaSalle) {
    using S = SuiteNavigationSalle;
    struct Cas {
        std::string uri;
        S attendu;
    };
    const Cas cas[] = {
        {origine + "/v/abcdefghijklmnopqrstuvwxyz012345#auto", S::suivre},
        {"HTTPS://Visio.Tarvenn.Example:8443/autre/page", S::suivre},
        {origine + "/v/fin", S::fin},
        {origine + "/v/fin///", S::fin},
        {origine + "/v/x/../fin?raison=1", S::fin},
        {origine + "/v/fine", S::suivre},
        {origine + "/v/fin/suite", S::suivre},
        // The same host on another port or scheme is another origin.
        {"https://visio.tarvenn.example/v/fin", S::navigateur},
        {"https://visio.tarvenn.example:8443.ailleurs.example/v/fin", S::refuser},  // no such port
        {"https://visio.tarvenn.example:8443.ailleurs.example/v/fin", S::refuser},  // no such port
        {"https://ailleurs.example/page", S::navigateur},
        {"http://visio.tarvenn.example:8443/v/fin", S::refuser},
        {"http://ailleurs.example/page", S::refuser},
        {"javascript:alert(1)", S::refuser},
        {"file:///etc/passwd", S::refuser},
        {"about:blank", S::refuser},
        {"", S::refuser},
    };
    for (const auto& c : cas)
        EXPECT_EQ(suite_navigation_salle(origine, c.uri), c.attendu) << c.uri;
}

TEST(ReglesFenetreVisio, PermissionsDeLaSalle) {
    using G = cadre::GenrePermission;
    struct Cas {
        G genre;
        std::string page;
        bool permis;
    };
    const std::string salle = origine + "/v/abcdefghijklmnopqrstuvwxyz012345";
    const Cas cas[] = {
        {G::micro_camera, salle, true},
        {G::micro_camera, "https://VISIO.tarvenn.example:8443/ailleurs", true},
        {G::ecran, salle, false},
        {G::autre, salle, false},
        {G::micro_camera, "https://visio.tarvenn.example/v/abcdefghijklmnopqrstuvwxyz012345", false},
        {G::micro_camera, "https://visio.tarvenn.example:8443.ailleurs.example/v/x", false},
        {G::micro_camera, "http://visio.tarvenn.example:8443/v/x", false},
        {G::micro_camera, "about:blank", false},
        {G::micro_camera, "", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(permission_salle(origine, c.genre, c.page), c.permis)
            << static_cast<int>(c.genre) << " " << c.page;
}

}  // namespace
}  // namespace tarvenn::visio
