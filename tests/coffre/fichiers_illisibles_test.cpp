// A file that exists but does not read is never replaced by a write of the process that could not read it;
// a folder or a link in its place behaves as before, and a file that reads again, or that someone else
// replaced, takes writes again.
#include "coffre/fichiers_illisibles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>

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

// Only regular files are read. A FIFO (which would hold the reader until someone writes) or a device (which
// would feed it without end) in a file's place answers at once, is set aside and told as a damaged file is,
// and its place is then free: the read tells an absent file and the next save writes a regular one. A
// regular file larger than any the program keeps is not read, and left as it is.
TEST(FichiersIllisibles, SeulUnFichierOrdinaireSeLit) {
    fakes::DossierTemporaire tmp;
    (void)prendre_fichiers_mis_de_cote();
    struct Cas {
        const char* quoi;
        std::function<void(const fs::path&)> planter;
    };
    const Cas cas[] = {
        {"tube", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"périphérique sans fin", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        const auto chemin = tmp.chemin() / "historique.kzv";
        c.planter(chemin);
        auto lecture = std::async(std::launch::async, [&] { return charger_fichier_entier(chemin); });
        if (lecture.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Let a reader held by the FIFO go before failing.
            const int fd = ::open(chemin.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            FAIL() << "the read waits on what is in the file's place";
        }
        const auto lu = lecture.get();
        ASSERT_FALSE(lu);
        EXPECT_EQ(lu.error().genre, EchecLecture::absent);
        EXPECT_FALSE(fs::exists(fs::symlink_status(chemin)));
        const auto dits = prendre_fichiers_mis_de_cote();
        ASSERT_EQ(dits.size(), 1u);
        EXPECT_EQ(dits[0].fichier, "historique.kzv");
        EXPECT_EQ(dits[0].copie, tmp.chemin() / "historique.illisible");
        EXPECT_TRUE(dits[0].laisse.empty());
        ASSERT_TRUE(ecrire_fichier_atomique(chemin, std::string_view("[]")));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chemin)));
        fs::remove(chemin);
        fs::remove(tmp.chemin() / "historique.illisible");
    }

    // Sparse: as large as announced without taking the disk.
    const auto enorme = tmp.chemin() / "noms.kzv";
    {
        std::ofstream(enorme) << "x";
        fs::resize_file(enorme, commun::taille_max_fichier_entier + 1);
    }
    const auto lu = charger_fichier_entier(enorme);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error().genre, EchecLecture::illisible);
    EXPECT_EQ(lu.error().code, EFBIG);
    EXPECT_EQ(
        erreur_ecriture(ecrire_fichier_atomique(enorme, std::string_view("{}"))),
        "enregistrement de noms.kzv refusé : le fichier en place ne se lit pas (fichier trop volumineux) "
        "et serait perdu");
    EXPECT_EQ(fs::file_size(enorme), commun::taille_max_fichier_entier + 1);
}

}  // namespace
}  // namespace tarvenn::coffre
