// Saving into Downloads on a real folder: de-duplicated names, refused names, missing or read-only folder,
// file modes, and where the Downloads folder is found.
#include "natif/telechargements.h"
#include "fakes/droits_sans_contournement.h"
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <iterator>

namespace tarvenn::natif {
namespace {

using Octets = std::vector<std::uint8_t>;

// Saves files into a real temporary folder and checks the names chosen, the contents, the modes
// and the exact error texts. The fixture owns a fresh folder for each test, enregistrer writes
// text into it as bytes, and contenu reads a file back. The file size limit and the home-folder
// settings affect a whole process, so those cases run in child processes that report through their
// exit status.
std::string contenu(const std::filesystem::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Telechargements : testing::Test {
    essai::DossierPrive dossier;
    std::filesystem::path chemin() const { return dossier.chemin(); }
    std::expected<FichierEnregistre, std::string> enregistrer(std::string_view nom,
                                                              const std::string& texte) {
        return ecrire_dans_telechargements(chemin(), nom, Octets(texte.begin(), texte.end()));
    }
};

TEST_F(Telechargements, NeRemplaceJamaisUnFichier) {
    // Numbering starts at 2 and goes before the last extension only, so "archive.tar.gz" becomes
    // "archive.tar (2).gz". A name without a dot takes the number at its end.
    const std::pair<const char*, std::vector<const char*>> suites[] = {
        {"rapport.pdf", {"rapport.pdf", "rapport (2).pdf", "rapport (3).pdf"}},
        {"journal", {"journal", "journal (2)"}},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar (2).gz"}},
        {"é lève.txt", {"é lève.txt", "é lève (2).txt"}},
    };
    for (const auto& [nom, attendus] : suites) {
        // Each save writes the name followed by its index: "journal" receives "journal0" and
        // "journal (2)" receives "journal1". Reading them back afterwards shows that no later save
        // touched an earlier file.
        for (std::size_t i = 0; i < attendus.size(); ++i) {
            const auto r = enregistrer(nom, std::string(nom) + std::to_string(i));
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(r->nom, attendus[i]);
            EXPECT_EQ(r->dossier, "Téléchargements");
        }
        // Each file still holds what was written into it first.
        for (std::size_t i = 0; i < attendus.size(); ++i)
            EXPECT_EQ(contenu(chemin() / attendus[i]), std::string(nom) + std::to_string(i));
    }
    struct stat s {};
    ASSERT_EQ(::stat((chemin() / "rapport.pdf").c_str(), &s), 0);
    // The mask removes the file type and keeps the permission and special bits, so the file must
    // be readable and writable by its owner alone.
    EXPECT_EQ(s.st_mode & 07777, 0600u);
}

TEST_F(Telechargements, ContenuVide) {
    // Empty content is not an error: the file is created with zero bytes.
    const auto r = enregistrer("vide.bin", "");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(std::filesystem::file_size(chemin() / "vide.bin"), 0u);
}

TEST_F(Telechargements, NomsRefuses) {
    // Refused are both kinds of slash, two dots in a row even inside a name, control characters
    // including DEL and U+0085, and invalid UTF-8. The explicit length of 3 keeps the zero byte
    // inside its string, and the split literal stops the hex escape from swallowing the "b".
    const std::string refuses[] = {
        "",
        "a/b",
        "a\\b",
        "../x",
        "x..y",
        "..",
        "/etc/passwd",
        "a\x01"
        "b",
        "a\nb",
        std::string("a\0b", 3),
        "fin\x7f",
        "tab\tulation",
        "c1\u0085.txt",
        "\xff.txt",
    };
    for (const auto& nom : refuses) {
        const auto r = enregistrer(nom, "x");
        ASSERT_FALSE(r.has_value()) << nom;
        EXPECT_EQ(r.error(), "Nom de fichier refusé.");
    }
    // A refusal must leave nothing behind, not even an empty file.
    EXPECT_TRUE(std::filesystem::is_empty(chemin()));
}

TEST_F(Telechargements, TropDeFichiersDuMemeNom) {
    // Takes every allowed variant in advance through variante_nom, where 1 stands for the plain
    // name and 999 for "note (999).txt".
    for (unsigned n = 1; n <= 999; ++n)
        std::ofstream(chemin() / variante_nom("note.txt", n)) << "";
    // With all 999 names taken, the save fails rather than trying a 1000th or overwriting the last
    // one.
    const auto r = enregistrer("note.txt", "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Trop de fichiers du même nom dans Téléchargements.");
    EXPECT_EQ(contenu(chemin() / "note (999).txt"), "");
}

TEST_F(Telechargements, DossierAbsentOuInconnu) {
    // A missing folder is reported and not created, as the check on its existence below confirms.
    const auto absent = chemin() / "Downloads";
    auto r = ecrire_dans_telechargements(absent, "a.txt", Octets{1});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Le dossier Téléchargements n'est pas accessible en écriture.");
    EXPECT_FALSE(std::filesystem::exists(absent));

    // No known folder is a different failure from an unwritable one, with its own message.
    r = ecrire_dans_telechargements(std::nullopt, "a.txt", Octets{1});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Le dossier Téléchargements est introuvable sur cet ordinateur.");
}

TEST_F(Telechargements, DossierEnLectureSeule) {
    if (::geteuid() == 0) GTEST_SKIP() << "un dossier en lecture seule reste inscriptible pour root";
    const auto ferme = chemin() / "Downloads";
    std::filesystem::create_directory(ferme);
    std::filesystem::permissions(ferme, std::filesystem::perms(0555));
    const auto r = ecrire_dans_telechargements(ferme, "a.txt", Octets{1});
    // Permissions come back before the first ASSERT, which would leave the test early, so the
    // folder is writable again whatever the result.
    std::filesystem::permissions(ferme, std::filesystem::perms(0755));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Le dossier Téléchargements n'est pas accessible en écriture.");
}

// The check made before anything is fetched answers what the write would: the same failure, or success.
TEST_F(Telechargements, VerificationCommeLEcriture) {
    essai::DroitsSansContournement droits;
    const auto ferme = chemin() / "Ferme";
    std::filesystem::create_directory(ferme);
    std::filesystem::permissions(ferme, std::filesystem::perms(0555));
    std::filesystem::create_directory(chemin() / "Ouvert");
    // The cases are a missing folder, no known folder, a read-only folder and a writable one.
    for (const std::optional<std::filesystem::path>& dossier :
         {std::optional(chemin() / "Absent"), std::optional<std::filesystem::path>(), std::optional(ferme),
          std::optional(chemin() / "Ouvert")}) {
        SCOPED_TRACE(dossier ? dossier->string() : "(aucun)");
        const auto verifie = verifier_telechargements(dossier);
        const auto ecrit = ecrire_dans_telechargements(dossier, "a.txt", Octets{1});
        // Both calls must agree on success, and on the exact text when they fail.
        ASSERT_EQ(verifie.has_value(), ecrit.has_value());
        if (!verifie) {
            EXPECT_EQ(verifie.error(), ecrit.error());
        }
    }
    std::filesystem::permissions(ferme, std::filesystem::perms(0755));
}

TEST_F(Telechargements, UnLienNEstJamaisSuivi) {
    const auto cible = chemin() / "ailleurs.txt";
    std::ofstream(cible) << "intact";
    // The link's name counts as taken, so the save moves on to "lien (2).txt" and the file behind
    // the link keeps its content.
    std::filesystem::create_symlink(cible, chemin() / "lien.txt");
    const auto r = enregistrer("lien.txt", "nouveau");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->nom, "lien (2).txt");
    EXPECT_EQ(contenu(cible), "intact");
}

// In a child process: a file size limit makes the write fail half-way.
[[noreturn]] void ecrire_au_dela_de_la_limite(const std::filesystem::path& dossier) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, going past the 10 bytes makes the write fail instead of killing the
    // process. The hard limit is lowered too, and an unprivileged process cannot raise it again,
    // so this must not run in the test process itself.
    const rlimit limite{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    // Parentheses make 100 bytes of value 7; braces would make a vector of two elements.
    const auto r = ecrire_dans_telechargements(dossier, "gros.bin", Octets(100, 7));
    // Success here means the expected error and no truncated file left under the final name.
    const bool bon = !r && r.error() == "Le fichier n'a pas pu être écrit dans Téléchargements." &&
                     !std::filesystem::exists(dossier / "gros.bin");
    std::exit(bon ? 0 : 1);
}

TEST_F(Telechargements, EcritureImpossibleEffaceLeDebut) {
    // The threadsafe style runs the test binary again for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ecrire_au_dela_de_la_limite(chemin()), testing::ExitedWithCode(0), "");
}

// In a child process, since GLib keeps the user's folders for the life of the process.
[[noreturn]] void verifier_dossier(const std::filesystem::path& maison, const std::filesystem::path& config,
                                   const std::filesystem::path& attendu) {
    ::setenv("HOME", maison.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::exit(dossier_telechargements() == attendu ? 0 : 1);
}

// The folder is found through the user's XDG settings, else "Downloads" in the home folder.
TEST(DossierTelechargements, XdgPuisDossierPersonnel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    essai::DossierPrive dossier;
    const auto maison = dossier.chemin() / "maison";
    const auto config = dossier.chemin() / "config";
    std::filesystem::create_directories(config);
    // "$HOME" is written literally and must be resolved against the HOME that the child sets,
    // giving "maison/Reçus". The folder itself is not created, so the lookup must not depend on
    // its existence.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Reçus\"\n";
    EXPECT_EXIT(verifier_dossier(maison, config, maison / "Reçus"), testing::ExitedWithCode(0), "");
    // The "sans" folder does not exist, so there are no settings to read and the fallback in the
    // home folder is expected.
    EXPECT_EXIT(verifier_dossier(maison, dossier.chemin() / "sans", maison / "Downloads"),
                testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarvenn::natif
