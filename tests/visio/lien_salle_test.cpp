// Room links: accepted forms come back normalised as a browser's address parser writes them; every other
// form is refused; the room window's address carries the flag asked for and the link's key part.
#include <gtest/gtest.h>

#include "visio/lien_salle.h"

namespace tarvenn::visio {
namespace {

const std::vector<std::string> hotes = {"visio.tarvenn.example"};
// 32 characters. The table below shows that 31 or 33 are refused.
const std::string id = "abcdefghijklmnopqrstuvwxyz012345";
// 43 characters, including the two allowed signs "_" and "-". Dropping one gives the 42-character
// key refused below.
const std::string cle = std::string(40, 'A') + "_-9";
const std::string base = "https://visio.tarvenn.example/v/" + id;

TEST(LienSalle, FormesAccepteesEtRefusees) {
    struct Cas {
        std::string lien;
        std::optional<std::string> attendu;
    };
    // Accepted links are compared with their normal form: lower-case scheme and host, default port
    // 443 dropped, 8443 kept, backslashes and dot segments resolved, outer blanks removed. Among
    // the refusals, an empty "?" or "#" is enough, the key must come after the flag, and %61 is
    // not decoded to "a". A subdomain needs a dot before the listed host, so "sous.visio…" passes
    // and "evilvisio…" does not.
    const Cas cas[] = {
        {base, base},
        {"HTTPS://Visio.Tarvenn.Example/v/" + id + "#auto", base + "#auto"},
        {"https:visio.tarvenn.example/v/" + id, base},
        {"https://visio.tarvenn.example\\v\\" + id, base},
        {"https://visio.tarvenn.example/v/./" + id, base},
        {"https://visio.tarvenn.example/x/../v/" + id, base},
        {"  " + base + "#auto-audio \n", base + "#auto-audio"},
        {"https://visio.tarvenn.example:443/v/" + id, base},
        {"https://visio.tarvenn.example:8443/v/" + id, "https://visio.tarvenn.example:8443/v/" + id},
        {"https://sous.visio.tarvenn.example/v/" + id, "https://sous.visio.tarvenn.example/v/" + id},
        {base + "#e2e=" + cle, base + "#e2e=" + cle},
        {base + "#auto-audio&e2e=" + cle, base + "#auto-audio&e2e=" + cle},
        {base + "#auto&e2e=" + cle, base + "#auto&e2e=" + cle},
        {base + "?", std::nullopt},
        {base + "?x=1", std::nullopt},
        {base + "#", std::nullopt},
        {base + "#e2e=" + cle + "&auto", std::nullopt},
        {base + "#auto&e2e=" + cle.substr(1), std::nullopt},
        {base + "#audio", std::nullopt},
        {base + "#auto&auto&e2e=" + cle, std::nullopt},
        {"https://visio.tarvenn.example/v/%61" + id.substr(1), std::nullopt},
        {"https://visio.tarvenn.example/v/" + id.substr(1), std::nullopt},
        {"https://visio.tarvenn.example/v/" + id + "x", std::nullopt},
        {"https://visio.tarvenn.example/v/" + id + "/", std::nullopt},
        {"http://visio.tarvenn.example/v/" + id, std::nullopt},
        {"https://moi@visio.tarvenn.example/v/" + id, std::nullopt},
        {"https://moi:pw@visio.tarvenn.example/v/" + id, std::nullopt},
        {"https://ailleurs.example/v/" + id, std::nullopt},
        {"https://evilvisio.tarvenn.example/v/" + id, std::nullopt},
        {"https://visio.tarvenn.example.evil/v/" + id, std::nullopt},
        {"https://visio.tarvenn.example:99999/v/" + id, std::nullopt},
        {"visio.tarvenn.example/v/" + id, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(verifier_lien_salle(c.lien, hotes), c.attendu) << c.lien;
}

TEST(LienSalle, HoteNumeriqueNormalise) {
    const std::vector<std::string> local = {"127.0.0.1"};
    EXPECT_EQ(verifier_lien_salle("https://2130706433:8443/v/" + id, local),
              "https://127.0.0.1:8443/v/" + id);
    EXPECT_EQ(verifier_lien_salle("https://0x7f.1/v/" + id, local), "https://127.0.0.1/v/" + id);
    EXPECT_EQ(verifier_lien_salle("https://256.0.0.1/v/" + id, local), std::nullopt);
}

TEST(LienSalle, AdresseDeLaFenetre) {
    struct Cas {
        std::string lien;
        bool audio_seul;
        std::string adresse;
    };
    // The `audio_seul` argument decides the flag, whatever the link said: a link with
    // "#auto-audio" opened with `false` becomes "#auto". A key is kept and follows the flag after
    // "&".
    const Cas cas[] = {
        {base + "#auto-audio", false, base + "#auto"},
        {base, true, base + "#auto-audio"},
        {base + "#auto&e2e=" + cle, true, base + "#auto-audio&e2e=" + cle},
        {base + "#e2e=" + cle, false, base + "#auto&e2e=" + cle},
    };
    for (const auto& c : cas) {
        auto lien = analyser_lien_salle(c.lien, hotes);
        ASSERT_TRUE(lien) << c.lien;
        EXPECT_EQ(adresse_fenetre_visio(*lien, c.audio_seul), c.adresse);
        // The origin stops at the host here: path, flag and key are left out, and so is the
        // default port.
        EXPECT_EQ(lien->origine, "https://visio.tarvenn.example");
    }
}

// `analyser_adresse` is wider than the room link check: it takes http and any path, and keeps the
// trailing slash of /v/fin/. Port 443 disappears from an https origin while 8080 stays on an http
// one. Addresses without a host, such as about:blank and data:, give nothing.
TEST(LienSalle, OrigineDUneAdresse) {
    auto a = analyser_adresse("HTTPS://Visio.Tarvenn.Example:443/v/fin/");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->origine, "https://visio.tarvenn.example");
    EXPECT_EQ(a->chemin, "/v/fin/");
    EXPECT_EQ(analyser_adresse("http://127.0.0.1:8080/x")->origine, "http://127.0.0.1:8080");
    EXPECT_FALSE(analyser_adresse("about:blank"));
    EXPECT_FALSE(analyser_adresse("data:text/html,x"));
}

}  // namespace
}  // namespace tarvenn::visio
