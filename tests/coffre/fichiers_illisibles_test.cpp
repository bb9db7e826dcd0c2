// A file that exists but does not read is never replaced by a write of the process that could not read it;
// a folder or a link in its place behaves as before, and a file that reads again, or that someone else
// replaced, takes writes again.
#include "coffre/fichiers_illisibles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/droits_sans_contournement.h"

namespace tarvenn::coffre {
namespace {

namespace fs = std::filesystem;

std::string lire_illisible(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string erreur_ecriture(const std::expected<void, std::string>& r) {
    return r ? std::string("(réussite)") : r.error();
}

TEST(FichiersIllisibles, JamaisRemplacesParUneEcriture) {
    fakes::DossierTemporaire tmp;
    const auto chemin = fs::path(tmp.ecrire("notes.kzv", "deux notes"));
    (void)prendre_fichiers_mis_de_cote();
    struct Cas {
        const char* quoi;
        int code;  // 0: the file's rights; else the read fails with it after opening
        const char* raison;
    };
    for (const Cas& cas : {Cas{"droits", 0, "accès refusé"},
                           Cas{"erreur du disque", EIO, "erreur de lecture ou d'écriture du disque"}}) {
        SCOPED_TRACE(cas.quoi);
        {
            essai::DroitsSansContournement droits;
            if (cas.code == 0)
                fs::permissions(chemin, fs::perms::none);
            else
                commun::simuler_echec_lecture(chemin, cas.code);
            auto lu = charger_fichier_entier(chemin);
            ASSERT_FALSE(lu);
            EXPECT_EQ(lu.error().genre, EchecLecture::illisible);
            const auto attendu =
                std::string("enregistrement de notes.kzv refusé : le fichier en place ne se lit pas (") +
                cas.raison + ") et serait perdu";
            EXPECT_EQ(erreur_ecriture(ecrire_fichier_atomique(chemin, std::string_view("une note"))),
                      attendu);
            EXPECT_EQ(erreur_ecriture(ecrire_fichier_atomique(chemin, std::string_view("encore"))), attendu)
                << "refused until it reads again";
            // Told once, as a file left where it lies, with why.
            (void)charger_fichier_entier(chemin);
            const auto dits = prendre_fichiers_mis_de_cote();
            ASSERT_EQ(dits.size(), 1u);
            EXPECT_EQ(dits[0].fichier, "notes.kzv");
            EXPECT_EQ(dits[0].copie, chemin);
            EXPECT_EQ(dits[0].laisse, cas.raison);
            fs::permissions(chemin, fs::perms::owner_read | fs::perms::owner_write);
            commun::simuler_echec_lecture(chemin, 0);
        }
        EXPECT_EQ(lire_illisible(chemin), "deux notes");
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.chemin()), fs::directory_iterator()), 1)
            << "no temporary file left";
        // Read again: the content is known, the writes go through.
        ASSERT_TRUE(charger_fichier_entier(chemin));
        ASSERT_TRUE(ecrire_fichier_atomique(chemin, std::string_view("deux notes")));
    }
}

TEST(FichiersIllisibles, AutresCasInchanges) {
    fakes::DossierTemporaire tmp;
    essai::DroitsSansContournement droits;
    // Replaced by someone else since it failed to read: no longer the file that did not read.
    const auto remplace = fs::path(tmp.ecrire("reglages.json", "{}"));
    fs::permissions(remplace, fs::perms::none);
    ASSERT_FALSE(charger_fichier_entier(remplace));
    fs::remove(remplace);
    tmp.ecrire("reglages.json", "{\"theme\":\"clair\"}");
    EXPECT_TRUE(ecrire_fichier_atomique(remplace, std::string_view("{}")));
    // A link in a file's place is replaced, whatever it leads to.
    const auto cible = fs::path(tmp.ecrire("ailleurs", "gardé"));
    fs::permissions(cible, fs::perms::none);
    const auto lien = tmp.chemin() / "historique.kzv";
    fs::create_symlink(cible, lien);
    ASSERT_FALSE(charger_fichier_entier(lien));
    EXPECT_TRUE(ecrire_fichier_atomique(lien, std::string_view("[]")));
    EXPECT_FALSE(fs::is_symlink(lien));
    // A folder in a file's place: the system's refusal, as before.
    const auto dossier = tmp.chemin() / "noms.kzv";
    fs::create_directories(dossier / "dedans");
    ASSERT_FALSE(charger_fichier_entier(dossier));
    EXPECT_EQ(erreur_ecriture(ecrire_fichier_atomique(dossier, std::string_view("{}"))),
              "enregistrement de noms.kzv impossible : un dossier porte ce nom");
    fs::permissions(cible, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(prendre_fichiers_mis_de_cote().size() == 1u) << "only the regular file was told";
}

}  // namespace
}  // namespace tarvenn::coffre
