#include "chiffrement-perso/primitives/liens.h"

#include <gtest/gtest.h>

namespace tarvenn::chiffrement {
namespace {

struct CasLiens {
    const char* nom;
    std::string texte;
    std::vector<std::string> liens;
};

class Liens : public testing::TestWithParam<CasLiens> {};

TEST_P(Liens, TrouveLesLiensSousFormeNormale) {
    EXPECT_EQ(liens_du_texte(GetParam().texte), GetParam().liens);
}

const std::string hote_253 = std::string(249, 'a') + ".com";  // 253 bytes
const std::string hote_254 = std::string(250, 'a') + ".com";

INSTANTIATE_TEST_SUITE_P(
    Cas, Liens,
    testing::Values(
        CasLiens{"fragment_et_point",
                 "Voir https://Exemple.TEST/Promo?id=3#haut.",
                 {"https://exemple.test/Promo?id=3"}},
        CasLiens{"www_majuscules", "WWW.Exemple.test", {"https://exemple.test/"}},
        CasLiens{"www_avec_chemin", "www.Exemple.test/Chemin?A=B", {"https://exemple.test/Chemin?A=B"}},
        CasLiens{"schema_majuscules", "HTTPS://WWW.EXEMPLE.TEST", {"https://exemple.test/"}},
        CasLiens{"http", "http://exemple.test/a/b", {"http://exemple.test/a/b"}},
        CasLiens{"requete_sans_chemin", "HTTP://exemple.test?q=1", {"http://exemple.test?q=1"}},
        CasLiens{
            "utilisateur_et_port", "https://Jean:secret@Exemple.test:8443/x", {"https://exemple.test/x"}},
        CasLiens{"www_apres_utilisateur", "https://nom@www.exemple.test", {"https://www.exemple.test/"}},
        CasLiens{"seul_le_premier_www", "https://www.www.exemple.test/", {"https://www.exemple.test/"}},
        CasLiens{"fragment_avant_chemin", "https://exemple.test#a/b", {"https://exemple.test/"}},
        CasLiens{
            "ponctuation_finale", "(voir https://exemple.test/a),;!?\u00BB\"'", {"https://exemple.test/a"}},
        CasLiens{"parenthese_initiale", "(https://exemple.test)", {}},
        CasLiens{"guillemets_francais",
                 "\u00AB\u00A0https://exemple.test/a\u00A0\u00BB",
                 {"https://exemple.test/a"}},
        CasLiens{"capitale_seule", "Https://exemple.test Http://exemple.test hTTP://exemple.test", {}},
        CasLiens{"sans_point", "https://localhost/x", {}},
        CasLiens{"schema_seul", "https:// www. http://", {}},
        CasLiens{"hote_253", "https://" + hote_253, {"https://" + hote_253 + "/"}},
        CasLiens{"hote_254", "https://" + hote_254, {}},
        CasLiens{"sans_schema", "exemple.test et exemple.test/a", {}},
        CasLiens{"hote_non_ascii", "https://\u00C9COLE.fr/X", {"https://\u00E9cole.fr/X"}},
        CasLiens{"doublons_gardes",
                 "https://a.fr\u3000https://a.fr\u2028http://b.fr",
                 {"https://a.fr/", "https://a.fr/", "http://b.fr/"}},
        CasLiens{"octet_invalide", "\xff https://a.fr/\xfe x", {"https://a.fr/\xfe"}},
        CasLiens{"vide", "", {}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Liens, LeCurseurAvanceDeLienEnLien) {
    const std::string texte = "un https://a.fr deux www.b.fr trois";
    CurseurLiens curseur{texte};
    EXPECT_EQ(lien_suivant(curseur), "https://a.fr/");
    EXPECT_EQ(lien_suivant(curseur), "https://b.fr/");
    EXPECT_EQ(lien_suivant(curseur), std::nullopt);
    EXPECT_EQ(lien_suivant(curseur), std::nullopt);
    EXPECT_EQ(curseur.position, texte.size());
}

TEST(Liens, IdentifiantHoteEtVariantes) {
    EXPECT_EQ(identifiant_lien("https://exemple.test/Promo?id=3"), "2f722c0e");
    EXPECT_EQ(identifiant_lien("https://exemple.test/"), "3b7c1347");

    struct CasHote {
        const char* lien;
        const char* hote;
    };
    for (const CasHote& c :
         {CasHote{"https://exemple.test/a", "exemple.test"},
          CasHote{"http://exemple.test?x=1", "exemple.test"}, CasHote{"https://a.fr?x=https://b.fr/", "a.fr"},
          CasHote{"https://a.fr:8443@b.fr", "a.fr:8443@b.fr"}, CasHote{"https://", ""},
          CasHote{"exemple.test/a", ""}})
        EXPECT_EQ(hote_du_lien(c.lien), c.hote) << c.lien;

    using V = std::vector<std::string>;
    EXPECT_EQ(variantes_lien("https://exemple.test/a"),
              (V{"https://exemple.test/a", "https://exemple.test/"}));
    EXPECT_EQ(variantes_lien("http://exemple.test/"), (V{"http://exemple.test/", "https://exemple.test/"}));
    EXPECT_EQ(variantes_lien("https://exemple.test/"), (V{"https://exemple.test/"}));
}

}  // namespace
}  // namespace tarvenn::chiffrement
