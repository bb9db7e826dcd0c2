// Lists sealed by an independent AES-GCM implementation (python3-cryptography) load at start; a bad one is
// set aside.
#include <cstdlib>

#include <gtest/gtest.h>

#include "commun/hex.h"
#include "fakes/dossier_temporaire.h"
#include "reglages/lecture_listes.h"

namespace tarvenn {
namespace {

namespace fs = std::filesystem;

TEST(ListesIndependantes, ScelleesAilleursLuesIci) {
    fakes::DossierTemporaire d;
    CleScellement cle{};
    cle.fill(0x5a);
    // The plain text goes through a file, and the key is passed in hex on the command line.
    // SCRIPT_SCELLE must expand to a string literal, since it is joined to its neighbours at
    // compile time.
    auto sceller = [&](std::string_view nom, std::string_view clair) {
        const auto source = d.ecrire("clair", clair);
        const std::string commande = "/usr/bin/python3 " SCRIPT_SCELLE " sceller " +
                                     commun::encoder_hex(cle) + " '" + source + "' '" +
                                     (d.chemin() / nom).string() + "'";
        // A fatal assertion returns from the lambda only: the test body goes on, and the checks
        // after the call then fail too.
        ASSERT_EQ(std::system(commande.c_str()), 0);
    };
    sceller(
        "historique.kzv",
        R"([{"id":"1","sens":"sortant","numero":"0262","debut":"2026-05-04T10:15:00Z","dureeSecondes":3,)"
        R"("issue":"MESSAGERIE","manque":false,"vu":true,"enregistrement":"televerse","note":true,"video":true}])");
    const auto lignes = charger_liste_scellee(d.chemin() / "historique.kzv", cle, lire_lignes_historique);
    // Fatal, because indexing an empty vector below would be undefined.
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0].issue, IssueAppel::messagerie);
    EXPECT_EQ(lignes[0].numero, "0262");
    EXPECT_TRUE(lignes[0].video);

    // Valid JSON under a good seal, but the element has only idAppel, so the whole list is
    // refused.
    sceller("televersements.kzv", R"([{"idAppel":"a"}])");
    EXPECT_TRUE(charger_liste_scellee(d.chemin() / "televersements.kzv", cle, lire_televersements).empty());
    // An absent file also gives an empty list; the renamed file shows that this one was found and
    // rejected.
    EXPECT_TRUE(fs::exists(d.chemin() / "televersements.illisible"));
}

}  // namespace
}  // namespace tarvenn
