#include "coffre/ecriture_atomique.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "coffre/fichiers_locaux.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::coffre {
namespace {

namespace fs = std::filesystem;

std::string contenu(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

unsigned droits(const fs::path& p) {
    struct stat e {};
    if (::stat(p.c_str(), &e) != 0) return 0;
    return e.st_mode & 07777;
}

std::span<const std::uint8_t> octets(const std::string& t) {
    return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

TEST(EcritureAtomique, NomTemporaire) {
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"/d/historique.kzv", "/d/historique.tmp"},
        {"/d/reglages.json", "/d/reglages.tmp"},
        {"/d/x", "/d/x.tmp"},
        {"/d/a.flac.kzv", "/d/a.flac.tmp"},
        {"/d/.cache", "/d/.cache.tmp"},
        {"coffre-construction.json", "coffre-construction.tmp"},
    };
    for (const auto& [cible, temporaire] : cas)
        EXPECT_EQ(chemin_temporaire(cible), fs::path(temporaire));
}

TEST(EcritureAtomique, CreeLesDossiersEtRemplaceLaCible) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "a" / "b" / "c" / "x.json";
    ASSERT_TRUE(ecrire_fichier_atomique(cible, std::string_view("premier")).has_value());
    ASSERT_TRUE(ecrire_fichier_atomique(cible, std::string_view("second")).has_value());
    EXPECT_EQ(contenu(cible), "second");
    EXPECT_FALSE(fs::exists(cible.parent_path() / "x.tmp"));
    EXPECT_EQ(droits(cible), 0600u);
    for (auto p = cible.parent_path(); p != d.chemin(); p = p.parent_path())
        EXPECT_EQ(droits(p), 0700u) << p;
}

TEST(EcritureAtomique, EchecAvantRenommageLaisseLaCible) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "reglages.json";
    ASSERT_TRUE(ecrire_fichier_atomique(cible, std::string_view("ancien")).has_value());
    // The temporary name is taken by a folder: the write fails with the system's text.
    fs::create_directory(d.chemin() / "reglages.tmp");
    const auto r = ecrire_fichier_atomique(cible, std::string_view("nouveau"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Is a directory");
    EXPECT_EQ(contenu(cible), "ancien");
    // A parent that is a file.
    const auto sous_fichier = d.chemin() / "reglages.json" / "x.json";
    EXPECT_EQ(ecrire_fichier_atomique(sous_fichier, std::string_view("x")).error(), "Not a directory");
}

TEST(EcritureAtomique, TemporaireLaisseParUnAutreRestePrive) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "noms.kzv";
    d.ecrire("noms.tmp", "reste");
    fs::permissions(d.chemin() / "noms.tmp", fs::perms::all);
    ASSERT_TRUE(ecrire_fichier_atomique(cible, std::string_view("neuf")).has_value());
    EXPECT_EQ(droits(cible), 0600u);
}

// The process dies once the temporary file is complete, before the rename: the old file stays whole.
TEST(EcritureAtomique, ProcessusTueAvantRenommage) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "historique.kzv";
    const std::string ancien(100000, 'a');
    const std::string nouveau(200000, 'b');
    ASSERT_TRUE(ecrire_fichier_atomique(cible, ancien).has_value());
    const pid_t fils = ::fork();
    ASSERT_GE(fils, 0);
    if (fils == 0) {
        (void)ecrire_fichier_atomique(cible, octets(nouveau), [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int etat = 0;
    ASSERT_EQ(::waitpid(fils, &etat, 0), fils);
    ASSERT_TRUE(WIFSIGNALED(etat));
    EXPECT_EQ(contenu(cible), ancien);
    EXPECT_EQ(contenu(d.chemin() / "historique.tmp"), nouveau);
    // The next write takes over the left temporary file.
    ASSERT_TRUE(ecrire_fichier_atomique(cible, nouveau).has_value());
    EXPECT_EQ(contenu(cible), nouveau);
    EXPECT_FALSE(fs::exists(d.chemin() / "historique.tmp"));
}

// A writer killed at any moment of a stream of writes leaves one whole version.
TEST(EcritureAtomique, ProcessusTueNImporteQuand) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "file.kzv";
    const std::string a(300000, 'a');
    const std::string b(300000, 'b');
    ASSERT_TRUE(ecrire_fichier_atomique(cible, a).has_value());
    for (int essai = 0; essai < 5; ++essai) {
        int tube[2];
        ASSERT_EQ(::pipe(tube), 0);
        const pid_t fils = ::fork();
        ASSERT_GE(fils, 0);
        if (fils == 0) {
            ::close(tube[0]);
            for (int i = 0;; ++i) {
                (void)ecrire_fichier_atomique(cible, (i % 2) ? b : a);
                if (i == 3) (void)!::write(tube[1], "x", 1);  // a few writes done: the parent may strike
            }
        }
        ::close(tube[1]);
        char c;
        const bool pret = ::read(tube[0], &c, 1) == 1;
        if (pret) ::usleep(static_cast<useconds_t>(1000 * essai));
        ::kill(fils, SIGKILL);
        ::waitpid(fils, nullptr, 0);
        ::close(tube[0]);
        ASSERT_TRUE(pret);
        const auto lu = contenu(cible);
        EXPECT_TRUE(lu == a || lu == b) << "taille " << lu.size();
    }
}

TEST(DossierPrive, CreeOuResserre) {
    fakes::DossierTemporaire d;
    const auto dossier = d.chemin() / "donnees" / "re.tarvenn.phone";
    ASSERT_TRUE(preparer_dossier_prive(dossier).has_value());
    EXPECT_EQ(droits(dossier), 0700u);
    fs::permissions(dossier, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(preparer_dossier_prive(dossier).has_value());
    EXPECT_EQ(droits(dossier), 0700u);
}

TEST(LectureEntiere, AbsentOuIllisible) {
    fakes::DossierTemporaire d;
    EXPECT_EQ(lire_fichier_entier(d.chemin() / "absent").error().genre, EchecLecture::absent);
    EXPECT_EQ(lire_fichier_entier(d.chemin()).error().genre, EchecLecture::illisible);
    const auto f = d.ecrire("x", std::string("a\0b", 3));
    EXPECT_EQ(lire_fichier_entier(f).value(), (std::vector<std::uint8_t>{'a', 0, 'b'}));
}

}  // namespace
}  // namespace tarvenn::coffre
