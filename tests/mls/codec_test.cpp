#include "mls/codec.h"

#include <gtest/gtest.h>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Codec, EnTetesDesVecteurs) {
    for (const auto& entree : test::enregistrements("mls/deserialization.json")) {
        SCOPED_TRACE(entree.lieu());
        const Octets en_tete = entree.octets("vlbytes_header");
        const std::size_t longueur = entree.entier("length");
        auto lu = lire_en_tete(en_tete);
        ASSERT_TRUE(lu) << entree.texte("vlbytes_header");
        EXPECT_EQ(lu->longueur, longueur);
        EXPECT_EQ(lu->taille, en_tete.size());
        Octets ecrit;
        ecrire_en_tete(ecrit, longueur);
        EXPECT_EQ(ecrit, en_tete);
    }
}

TEST(Codec, EnTetesRefuses) {
    const struct {
        const char* octets;
        Erreur attendue;
    } cas[] = {
        {"", Erreur::Tronque},
        {"40", Erreur::Tronque},
        {"800000", Erreur::Tronque},
        {"4001", Erreur::Encodage},              // 1 written on two bytes
        {"403f", Erreur::Encodage},              // 63 written on two bytes
        {"80003fff", Erreur::Encodage},          // 16383 written on four bytes
        {"c000000000000001", Erreur::Encodage},  // the 8-byte form does not exist
    };
    for (const auto& c : cas) {
        auto lu = lire_en_tete(hex(c.octets));
        ASSERT_FALSE(lu) << c.octets;
        EXPECT_EQ(lu.error(), c.attendue) << c.octets;
    }
}

TEST(Codec, VecteurEtOptionnel) {
    // opaque<V> "abc", then optional<uint16> present, then optional absent.
    const Octets octets =
        hex("03616263"
            "01"
            "1234"
            "00");
    Lecteur l(octets);
    std::optional<std::uint16_t> present, absent;
    const Octets texte = l.opaque();
    lire(l, present);
    lire(l, absent);
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l.reste(), 0u);
    EXPECT_EQ(texte, hex("616263"));
    EXPECT_EQ(present, 0x1234);
    EXPECT_FALSE(absent);

    Ecrivain e;
    e.opaque(texte);
    ecrire(e, present);
    ecrire(e, absent);
    EXPECT_EQ(e.octets(), octets);
}

TEST(Codec, ErreursCollantesEtStrictes) {
    // A vector whose items do not fill it exactly, an optional with presence byte 2, a vector
    // longer than the buffer, and bytes left after a whole structure.
    EXPECT_EQ(decoder<std::vector<std::uint16_t>>(hex("03000100")).error(), Erreur::Tronque);
    EXPECT_EQ(decoder<std::optional<std::uint8_t>>(hex("0207")).error(), Erreur::Encodage);
    EXPECT_EQ(decoder<Octets>(hex("05aabb")).error(), Erreur::Tronque);
    EXPECT_EQ(decoder<Octets>(hex("01aabb")).error(), Erreur::OctetsEnTrop);

    // After an error every read yields zero and the first error is kept.
    const Octets court = hex("01");
    Lecteur l(court);
    EXPECT_EQ(l.u16(), 0);
    EXPECT_EQ(l.u8(), 0);
    EXPECT_EQ(l.opaque(), Octets{});
    EXPECT_EQ(l.erreur(), Erreur::Tronque);
}

TEST(Codec, EcritureTropLongueRefusee) {
    Ecrivain e;
    e.vecteur([](Ecrivain& sous) {
        sous.opaque(Vue(static_cast<const std::uint8_t*>(nullptr), longueur_max + 1));
    });
    EXPECT_FALSE(e.ok());
}

}  // namespace
}  // namespace tarvenn::mls
