// The compiled-in configuration: exact texts and sizes, the update key's form, and who may call which
// framework operation.
#include "interface/configuration.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace tarvenn::interface {
namespace {

TEST(Configuration, IdentiteEtPolitique) {
    EXPECT_EQ(nom_produit, "Tarvenn Phone");
    EXPECT_EQ(identifiant_application, "re.tarvenn.phone");
    EXPECT_EQ(version_paquet, "0.2.12");
    EXPECT_EQ(version_analysee.majeure, 0);
    EXPECT_EQ(version_analysee.mineure, 2);
    EXPECT_EQ(version_analysee.correctif, 12);
    EXPECT_EQ(description.size(), 59u);
    EXPECT_EQ(nom_paquet, "tarvenn-phone");
    // The icon is 32 by 32 pixels of 4 bytes, 32 * 32 * 4 = 4096, with alpha last in each pixel.
    // Byte 3 is thus the first pixel's alpha, and (16 * 32 + 16) * 4 + 3 = 2115 is that of row 16,
    // column 16, which must be opaque.
    EXPECT_EQ(icone_fenetre().size(), 4096u);
    EXPECT_EQ(icone_fenetre()[3], 0) << "the corners are transparent";
    EXPECT_EQ(icone_fenetre()[(16 * 32 + 16) * 4 + 3], 0xff);

    // Thirty characters is the length of the tile host as img-src writes it below, scheme included
    // and without a final slash.
    EXPECT_EQ(origine_tuiles.size(), 30u);
    EXPECT_EQ(
        politique_securite(),
        "default-src 'self'; img-src 'self' data: blob: https://tile.openstreetmap.org; style-src 'self' "
        "'unsafe-inline'; font-src 'self'; script-src 'self'; connect-src ipc: http://ipc.localhost; "
        "media-src 'self' blob:");
    EXPECT_EQ(politique_securite().size(), 210u);
}

TEST(Configuration, FenetrePrincipale) {
    const auto f = fenetre_principale();
    EXPECT_EQ(f.label, "main");
    EXPECT_EQ(f.titre, "Tarvenn Phone");
    EXPECT_EQ(f.page, "index.html");
    EXPECT_EQ(f.largeur, 1180);
    EXPECT_EQ(f.hauteur, 760);
    EXPECT_EQ(f.largeur_min, 360);
    EXPECT_EQ(f.hauteur_min, 560);
    EXPECT_TRUE(f.centree);
    // Without a resource table the context comes back empty, a case FenetreProgramme::construire
    // turns into an error text.
    EXPECT_FALSE(creer_contexte_application(nullptr).has_value());
}

TEST(Configuration, ServicesLienEtMiseAJour) {
    const auto g = reglages_greffons();
    EXPECT_EQ(g["deep-link"]["desktop"]["schemes"], commun::Json::array({"tarvenn"}));
    // Asserted rather than expected, because [0] on a const Json array is not bounds-checked.
    ASSERT_EQ(g["deep-link"]["mobile"].size(), 2u);
    EXPECT_EQ(g["deep-link"]["mobile"][0]["pathPrefix"], commun::Json::array({"/i/", "/m/", "/g/"}));
    EXPECT_EQ(g["updater"]["endpoints"],
              commun::Json::array({"https://maj.tarvenn.example/maj/latest.json"}));

    // The public key: 152 Base64 characters of a two-line minisign key file, no private part.
    const std::string cle = g["updater"]["pubkey"];
    // The length must hold before decoding: 152 characters are 38 groups of four, which give 114
    // bytes and fit in brut.
    ASSERT_EQ(cle.size(), 152u);
    unsigned char brut[200] = {};
    const int n = EVP_DecodeBlock(brut, reinterpret_cast<const unsigned char*>(cle.data()), 152);
    ASSERT_GT(n, 0);
    // EVP_DecodeBlock counts padding as decoded bytes, so n is not the length of the text. The
    // file has 113 bytes: a comment line of 55 characters, a key line of 56 and two newlines.
    const std::string fichier(reinterpret_cast<char*>(brut), 113);
    EXPECT_TRUE(fichier.starts_with("untrusted comment: minisign public key "));
    EXPECT_EQ(fichier.find('\n'), 55u);
    EXPECT_EQ(fichier.back(), '\n');
    EXPECT_EQ(fichier.find("secret"), std::string::npos);
}

TEST(Configuration, OperationsPermises) {
    struct Cas {
        const char* nom;
        const char* fenetre;
        bool local;
        bool attendu;
    };
    // The last five rows each change one thing in the accepted close from main: another label, a
    // capital letter, an empty label, a remote page, a trailing space in the name. Labels and
    // names must therefore match exactly.
    const Cas cas[] = {
        {"plugin:window|close", "main", true, true},
        {"plugin:window|close", "mini", true, true},
        {"plugin:window|set_size", "main", true, true},
        {"plugin:window|start_dragging", "mini", true, true},
        {"plugin:updater|download_and_install", "main", true, true},
        {"plugin:process|restart", "mini", true, true},
        {"plugin:process|exit", "main", true, false},
        {"plugin:opener|open_url", "main", true, false},
        {"plugin:notification|notify", "main", true, false},
        {"plugin:global-shortcut|register", "main", true, false},
        {"plugin:autostart|enable", "main", true, false},
        {"plugin:deep-link|get_current", "main", true, false},
        {"plugin:window|close", "visio", true, false},
        {"plugin:window|close", "Main", true, false},
        {"plugin:window|close", "", true, false},
        {"plugin:window|close", "main", false, false},
        {"plugin:window|close ", "main", true, false},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the message has to name the row.
    for (const auto& c : cas)
        EXPECT_EQ(autorise(c.nom, c.fenetre, c.local), c.attendu)
            << c.nom << " from " << c.fenetre << (c.local ? " (local)" : " (remote)");
}

}  // namespace
}  // namespace tarvenn::interface
