#include "chiffrement-perso/primitives/empreintes_contenu.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>

#include "chiffrement-perso/primitives/liens.h"

namespace tarvenn::chiffrement {
namespace {

// logo.png is ImageMagick's built-in "logo:" (640 × 480 palette PNG); the others are that picture
// re-encoded: JPEG, 16-bit grey, RGBA with half-transparent alpha, and a palette whose white is transparent.
std::vector<std::uint8_t> fichier(const char* nom) {
    std::ifstream f(std::string(DONNEES_PRIMITIVES) + "/" + nom, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int bits_differents(const std::string& a, const std::string& b) {
    return std::popcount(std::stoull(a, nullptr, 16) ^ std::stoull(b, nullptr, 16));
}

std::uint32_t crc32(const std::vector<std::uint8_t>& octets, std::size_t debut) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = debut; i < octets.size(); ++i) {
        crc ^= octets[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void ajouter_u32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        o.push_back(static_cast<std::uint8_t>(v >> s));
}

// A PNG signature and a well-formed header chunk declaring the given size, followed by a tiny data chunk.
std::vector<std::uint8_t> png_declarant(std::uint32_t largeur, std::uint32_t hauteur) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto bloc = [&png](const char* type, const std::vector<std::uint8_t>& donnees) {
        ajouter_u32(png, static_cast<std::uint32_t>(donnees.size()));
        std::vector<std::uint8_t> corps(type, type + 4);
        corps.insert(corps.end(), donnees.begin(), donnees.end());
        png.insert(png.end(), corps.begin(), corps.end());
        ajouter_u32(png, crc32(corps, 0));
    };
    std::vector<std::uint8_t> entete;
    ajouter_u32(entete, largeur);
    ajouter_u32(entete, hauteur);
    entete.insert(entete.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    bloc("IHDR", entete);
    bloc("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    bloc("IEND", {});
    return png;
}

// The same JPEG with the size in its frame header (SOF0) replaced.
std::vector<std::uint8_t> jpeg_declarant(std::vector<std::uint8_t> jpeg, std::uint16_t largeur,
                                         std::uint16_t hauteur) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<std::uint8_t>(hauteur >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(hauteur);
            jpeg[i + 7] = static_cast<std::uint8_t>(largeur >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(largeur);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no SOF0 in the JPEG fixture";
    return {};
}

TEST(HachagePerceptuel, VecteurDuLogo) {
    const auto logo = fichier("logo.png");
    ASSERT_FALSE(logo.empty());
    EXPECT_EQ(hachage_perceptuel_octets(logo), "7aa58c78a78718c5");
}

TEST(HachagePerceptuel, AutresCodagesDuMemeDessin) {
    const std::string reference = "7aa58c78a78718c5";
    // Alpha is ignored: the RGB values are unchanged, so is the hash.
    EXPECT_EQ(hachage_perceptuel_octets(fichier("logo-alpha.png")), reference);
    EXPECT_EQ(hachage_perceptuel_octets(fichier("logo-palette-transparente.png")), reference);
    // Lossy or converted encodings land within a few bits.
    for (const char* nom : {"logo.jpg", "logo-gris16.png"}) {
        const auto h = hachage_perceptuel_octets(fichier(nom));
        ASSERT_TRUE(h) << nom;
        EXPECT_LE(bits_differents(*h, reference), 6) << nom << " " << *h;
    }
}

TEST(HachagePerceptuel, ImagesQuiNeSeDecodentPas) {
    const auto logo = fichier("logo.png");
    const auto jpeg = fichier("logo.jpg");
    const std::vector<std::uint8_t> cas[] = {
        {},
        {0x89, 'P', 'N', 'G'},
        std::vector<std::uint8_t>(logo.begin(), logo.begin() + static_cast<long>(logo.size() / 2)),
        std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 600),
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00},
        {'G', 'I', 'F', '8', '9', 'a'},
        png_declarant(100000, 100000),  // 10 Gpx announced: refused from the header
        png_declarant(0, 10),
        jpeg_declarant(jpeg, 60000, 60000),  // 3.6 Gpx announced: the same
    };
    for (const auto& octets : cas)
        EXPECT_EQ(hachage_perceptuel_octets(octets), std::nullopt) << octets.size();
}

TEST(Image, RedimensionnementEtGris) {
    // A uniform picture stays uniform whatever the ratio, up or down.
    for (auto [l, h] : {std::pair{1u, 1u}, std::pair{7u, 3u}, std::pair{640u, 480u}}) {
        Image couleur{l, h, 3, {}};
        for (std::size_t i = 0; i < std::size_t{l} * h; ++i)
            couleur.pixels.insert(couleur.pixels.end(), {200, 100, 7});
        const Image r = *redimensionner(couleur, 32, 32);
        ASSERT_EQ(r.pixels.size(), 32u * 32u * 3u);
        for (std::size_t i = 0; i < r.pixels.size(); i += 3) {
            ASSERT_EQ(r.pixels[i], 200);
            ASSERT_EQ(r.pixels[i + 1], 100);
            ASSERT_EQ(r.pixels[i + 2], 7);
        }
    }
    // Halving a ramp: the triangle, twice as wide, is cut at the borders and its weights normalised:
    // 3/7, 3/7, 1/7 on the left (400/7), 1/7, 3/7, 3/7 on the right (1280/7).
    const Image rampe{4, 1, 1, {0, 80, 160, 240}};
    EXPECT_EQ(redimensionner(rampe, 2, 1)->pixels, (std::vector<std::uint8_t>{57, 183}));
    // Vertical pass first, same weights.
    const Image colonne{1, 4, 1, {0, 80, 160, 240}};
    EXPECT_EQ(redimensionner(colonne, 1, 2)->pixels, (std::vector<std::uint8_t>{57, 183}));

    const Image primaires{4, 1, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}};
    EXPECT_EQ(en_gris(primaires)->pixels, (std::vector<std::uint8_t>{54, 182, 18, 255}));

    // Malformed pictures handed in by a caller are refused, never read out of bounds.
    const Image malformees[] = {
        {0, 0, 1, {}}, {2, 2, 3, {1, 2, 3}}, {1, 1, 4, {1, 2, 3, 4}}, {1, 1, 2, {1, 2}}};
    for (const Image& m : malformees) {
        EXPECT_FALSE(redimensionner(m, 32, 32));
        EXPECT_FALSE(en_gris(m));
        EXPECT_FALSE(hachage_perceptuel(m));
    }
    EXPECT_FALSE(redimensionner(rampe, 0, 1));
}

TEST(EmpreintesContenu, ListeBorneeImageEnTete) {
    const auto logo = fichier("logo.png");
    std::string neuf_liens;
    std::vector<EntreeEmpreinte> attendu{{"image", "7aa58c78a78718c5"}};
    for (int i = 0; i < 9; ++i) {
        const std::string lien = "https://site" + std::to_string(i) + ".test/";
        neuf_liens += "voir " + lien + " ";
        if (i < 7) attendu.push_back({"lien", identifiant_lien(lien)});
    }
    EXPECT_EQ(empreintes_contenu(true, neuf_liens, logo), attendu);

    // Duplicates give one entry; an undecodable picture gives none and no error.
    const std::vector<std::uint8_t> illisible = {1, 2, 3};
    const auto deux = empreintes_contenu(true, "https://a.fr https://A.fr/ www.b.fr", illisible);
    EXPECT_EQ(deux, (std::vector<EntreeEmpreinte>{{"lien", identifiant_lien("https://a.fr/")},
                                                  {"lien", identifiant_lien("https://b.fr/")}}));

    // Switched off: nothing at all.
    EXPECT_TRUE(empreintes_contenu(false, neuf_liens, logo).empty());
    EXPECT_TRUE(empreintes_contenu(true, "rien ici", std::nullopt).empty());
}

}  // namespace
}  // namespace tarvenn::chiffrement
