/*
 * Binds functions of a shared library into a struct of function pointers, and checks success, a
 * library that cannot be found and a symbol that is missing.
 */
#include "commun/bibliotheque_chargee.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvenn::commun {
namespace {

struct Maths {
    double (*cosinus)(double);
    double (*racine)(double);
};

// The second symbol's name is a parameter, so the same loader serves the complete and the
// incomplete case.
std::expected<Maths, std::string> charger_maths(const char* bibliotheque, const char* deuxieme) {
    return charger_bibliotheque<Maths>(bibliotheque, [&](Maths& m, Liaison& l) {
        l(m.cosinus, "cos");
        l(m.racine, deuxieme);
    });
}

TEST(BibliothequeChargee, FonctionsTrouveesOuLaRaisonDuChargeur) {
    const auto maths = charger_maths("libm.so.6", "sqrt");
    ASSERT_TRUE(maths.has_value()) << maths.error();
    EXPECT_EQ(maths->cosinus(0.0), 1.0);
    EXPECT_EQ(maths->racine(9.0), 3.0);

    const auto absente = charger_maths("libtarvenn-absente.so.0", "sqrt");
    ASSERT_FALSE(absente.has_value());
    EXPECT_NE(absente.error().find("libtarvenn-absente.so.0"), std::string::npos) << absente.error();

    // cos is found here, yet one missing name fails the whole load.
    const auto incomplete = charger_maths("libm.so.6", "tarvenn_absente");
    ASSERT_FALSE(incomplete.has_value());
    EXPECT_EQ(incomplete.error(), "libm.so.6 : tarvenn_absente introuvable");
}

}  // namespace
}  // namespace tarvenn::commun
