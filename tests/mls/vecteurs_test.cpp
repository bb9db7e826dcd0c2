// The vector records name the field a file gets wrong, with its place in the file.
#include "vecteurs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace tarvenn::mls::test {
namespace {

// Built in memory with an invented place, so no file is read. "impair", the second commit and "x"
// are wrong for the reads made below.
const Enregistrement enregistrement(nlohmann::json::parse(R"({
    "secret": "0a0b",
    "impair": "0a0",
    "nombre": 7,
    "epochs": [{"commit": "01"}, {"commit": 5}],
    "left": [1, null, "x"]
})"),
                                    "vecteurs.json[3]");

TEST(Vecteurs, LesChampsLusSontTypes) {
    EXPECT_EQ(enregistrement.octets("secret"), (Octets{0x0a, 0x0b}));
    EXPECT_EQ(enregistrement.entier("nombre"), 7u);
    EXPECT_EQ(enregistrement.liste("epochs").at(0).octets("commit"), Octets{0x01});
    EXPECT_TRUE(enregistrement.present("secret"));
    EXPECT_FALSE(enregistrement.present("absent"));
}

// EXPECT_NONFATAL_FAILURE wants exactly one failure containing the given text, so a field reported
// twice would fail here too.
TEST(Vecteurs, UnChampFautifEstNomme) {
    EXPECT_NONFATAL_FAILURE(enregistrement.octets("joiner_secret"),
                            "vecteurs.json[3].joiner_secret : champ absent");
    EXPECT_NONFATAL_FAILURE(enregistrement.octets("impair"), "vecteurs.json[3].impair : hex impair");
    // Only the place is compared, since the rest of the message comes from the JSON library.
    EXPECT_NONFATAL_FAILURE(enregistrement.texte("nombre"), "vecteurs.json[3].nombre : ");
    EXPECT_NONFATAL_FAILURE(enregistrement.liste("epochs").at(1).octets("commit"),
                            "vecteurs.json[3].epochs[1].commit : ");
    EXPECT_NONFATAL_FAILURE(enregistrement.liste("secret"), "vecteurs.json[3].secret : pas une liste");
    // 1 is read and null gives an empty entry, so "x" at index 2 is the single failure.
    EXPECT_NONFATAL_FAILURE(enregistrement.liste_indices("left"), "vecteurs.json[3].left[2] : ");
}

}  // namespace
}  // namespace tarvenn::mls::test
