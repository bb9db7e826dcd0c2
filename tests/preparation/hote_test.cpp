// The desktop host's pure rules: which snapshots ring, which addresses reach the browser; and the local erase
// of the end-to-end state.
#include <gtest/gtest.h>

#include <fstream>

#include "bureau/hote_gtk.h"
#include "coeur/coffre_memoire.h"
#include "e2e/etat_e2e.h"
#include "fakes/processus_essai.h"
#include "preparation/preparation.h"

namespace tarvenn::preparation {
namespace {

TEST(Hote, SonnerieDeLaFenetre) {
    coeur::Instantane i;
    EXPECT_FALSE(bureau::instantane_sonne(i));
    // One ringing call is enough, even behind a call in progress, and do not disturb silences it.
    i.appels.emplace_back().phase = coeur::PhaseAppel::en_cours;
    EXPECT_FALSE(bureau::instantane_sonne(i));
    i.appels.emplace_back().phase = coeur::PhaseAppel::sonne;
    EXPECT_TRUE(bureau::instantane_sonne(i));
    i.ne_pas_deranger = true;
    EXPECT_FALSE(bureau::instantane_sonne(i));
}

TEST(Hote, AdressesDuNavigateur) {
    struct Cas {
        const char* url;
        const char* ouverte;  // none: ignored
    };
    // https is accepted for any host in the table, plain http only for this machine. The host is
    // compared whole: a test on the start of the text would also accept localhost.evil.example.
    // Other schemes, a space in the address and text without a scheme are ignored.
    for (const Cas& c :
         {Cas{"https://exemple.fr/a?b=1", "https://exemple.fr/a?b=1"},
          Cas{"http://localhost:8080/x", "http://localhost:8080/x"},
          Cas{"http://127.0.0.1/", "http://127.0.0.1/"}, Cas{"http://localhost.evil.example/", nullptr},
          Cas{"http://127.0.0.1.evil.example/", nullptr}, Cas{"http://exemple.fr/", nullptr},
          Cas{"file:///etc/passwd", nullptr}, Cas{"https://a b.fr/", nullptr}, Cas{"court", nullptr}}) {
        auto a = bureau::adresse_navigateur(c.url);
        if (c.ouverte)
            EXPECT_EQ(a.value_or("-"), c.ouverte) << c.url;
        else
            EXPECT_FALSE(a) << c.url;
    }
}

TEST(Arguments, Minimise) {
    // The option may stand among others, but must match exactly: "--minimiser" does not count.
    const std::vector<std::string> a{"/usr/bin/tarvenn-phone", "--minimise", "tel:0612345678", "--autre"};
    EXPECT_TRUE(demande_minimise(a));
    EXPECT_FALSE(demande_minimise({"/usr/bin/tarvenn-phone", "--minimiser"}));
}

TEST(EtatE2e, EffacementLocal) {
    const std::filesystem::path d = essai::dossier_temporaire();
    auto coffre = std::make_shared<coeur::CoffreMemoire>();
    // Only the two end-to-end entries leave the vault; "autre" shows that other secrets are kept.
    coffre->secrets = {{"cle-e2e", "k"}, {"session-e2e", "s"}, {"autre", "x"}};
    std::ofstream(d / "etat.bin") << "x";
    e2e::EtatE2e etat(d, coffre);
    ASSERT_TRUE(etat.effacer_local());
    EXPECT_FALSE(std::filesystem::exists(d / "etat.bin"));
    EXPECT_EQ(coffre->secrets, (std::map<std::string, std::string>{{"autre", "x"}}));
    // The generation goes up with each erase, even the second one, which finds nothing left to
    // remove.
    EXPECT_EQ(etat.generation(), 1u);
    ASSERT_TRUE(etat.effacer_local()) << "erasing twice is fine";
    EXPECT_EQ(etat.generation(), 2u);
}

}  // namespace
}  // namespace tarvenn::preparation
