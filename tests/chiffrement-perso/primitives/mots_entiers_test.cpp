#include "chiffrement-perso/primitives/mots_entiers.h"

#include <gtest/gtest.h>

#include "chiffrement-perso/primitives/listes_moderation.h"

namespace tarvenn::chiffrement {
namespace {

struct CasMot {
    const char* texte;
    const char* mot;
    bool trouve;
};

TEST(MotEntier, TableDeCas) {
    const CasMot cas[] = {
        {"mon rib stp", "rib", true},
        {"rib.", "rib", true},
        {"rib", "rib", true},
        {"ribambelle", "rib", false},
        {"rib2", "rib", false},
        {"arib", "rib", false},
        {"ribambelle puis rib", "rib", true},  // the search goes on past a rejected occurrence
        {"(code sms)", "code sms", true},
        {"rib_", "rib", true},             // "_" is neither a letter nor a number
        {"\u00E9rib", "rib", false},       // a letter of any script
        {"rib\u0663", "rib", false},       // Arabic-Indic digit three (Nd)
        {"rib\u216B", "rib", false},       // Roman numeral twelve (Nl)
        {"\u00BDrib", "rib", false},       // vulgar fraction one half (No)
        {"\u00A0rib\u00A0", "rib", true},  // white space of any kind
        {"\xffrib\xfe", "rib", true},      // ill-formed bytes are no letters
        {"Mon RIB", "rib", false},         // case as given
        {"xa a a", "a a", false},          // an occurrence overlapping a rejected one is not considered
        {"", "rib", false},
        {"rib", "", false},
    };
    for (const CasMot& c : cas)
        EXPECT_EQ(contient_mot_entier(c.texte, c.mot), c.trouve) << c.texte << " / " << c.mot;
}

TEST(MotEntier, ListesEnMinusculesSansAccents) {
    auto verifier = [](const auto& liste) {
        for (std::string_view mot : liste) {
            EXPECT_FALSE(mot.empty());
            for (unsigned char c : mot) {
                EXPECT_LT(c, 0x80) << mot;
                EXPECT_FALSE(c >= 'A' && c <= 'Z') << mot;
            }
        }
    };
    verifier(RACCOURCISSEURS);
    verifier(MOTS_ARGENT);
    verifier(VERBES_PAIEMENT);
    verifier(PHRASES_CODE_SMS);
    verifier(MOTS_COORDONNEES_BANCAIRES);
    verifier(INSTITUTIONS);
    verifier(MOTS_CABINET);
    for (std::string_view hote : RACCOURCISSEURS) {
        EXPECT_NE(hote.find('.'), std::string_view::npos) << hote;
        EXPECT_EQ(hote.find_first_of("/:@ "), std::string_view::npos) << hote;
    }
}

}  // namespace
}  // namespace tarvenn::chiffrement
