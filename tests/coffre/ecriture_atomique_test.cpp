#include "coffre/ecriture_atomique.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "coffre/fichiers_locaux.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::coffre {
namespace {

namespace fs = std::filesystem;

std::string contenu_ecrit(const fs::path& p) {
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

std::span<const std::uint8_t> octets_ecrits(const std::string& t) {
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

// The names in a folder, sorted.
std::vector<std::string> noms(const fs::path& dossier) {
    std::vector<std::string> n;
    for (const auto& f : fs::directory_iterator(dossier))
        n.push_back(f.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

TEST(EcritureAtomique, CreeLesDossiersEtRemplaceLaCible) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "a" / "b" / "c" / "x.json";
    ASSERT_TRUE(ecrire_fichier_atomique(cible, std::string_view("premier")).has_value());
    ASSERT_TRUE(ecrire_fichier_atomique(cible, std::string_view("second")).has_value());
    EXPECT_EQ(contenu_ecrit(cible), "second");
    EXPECT_EQ(noms(cible.parent_path()), std::vector<std::string>{"x.json"});
    EXPECT_EQ(droits(cible), 0600u);
    for (auto p = cible.parent_path(); p != d.chemin(); p = p.parent_path())
        EXPECT_EQ(droits(p), 0700u) << p;
}

TEST(EcritureAtomique, EchecsEnFrancais) {
    fakes::DossierTemporaire d;
    // A folder where the file goes: the rename fails and its temporary file does not stay.
    fs::create_directories(d.chemin() / "reglages.json" / "dedans");
    EXPECT_EQ(ecrire_fichier_atomique(d.chemin() / "reglages.json", std::string_view("x")).error(),
              "enregistrement de reglages.json impossible : un dossier porte ce nom");
    EXPECT_EQ(noms(d.chemin()), std::vector<std::string>{"reglages.json"});
    // A file where a folder of the path should be.
    d.ecrire("fichier", "");
    EXPECT_EQ(ecrire_fichier_atomique(d.chemin() / "fichier" / "x.json", std::string_view("x")).error(),
              "enregistrement de x.json impossible : un fichier occupe la place d'un dossier");
}

TEST(EcritureAtomique, TemporaireLaisseParUnAutreRestePrive) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "noms.kzv";
    d.ecrire("noms.tmp", "reste");
    fs::permissions(d.chemin() / "noms.tmp", fs::perms::all);
    ASSERT_TRUE(ecrire_fichier_atomique(cible, std::string_view("neuf")).has_value());
    EXPECT_EQ(droits(cible), 0600u);
}

// The content of revision n: its number at both ends around a filler that depends on it, so that a reader
// tells a whole revision from a torn or empty file.
std::string revision(int n) {
    const auto numero = std::to_string(n);
    return numero + ":" + std::string(65536, static_cast<char>('a' + n % 26)) + ":" + numero;
}

std::optional<int> revision_lue(const std::string& lu) {
    const auto deux_points = lu.find(':');
    if (deux_points == std::string::npos || deux_points == 0) return std::nullopt;
    const int n = std::atoi(lu.substr(0, deux_points).c_str());
    if (n <= 0 || lu != revision(n)) return std::nullopt;
    return n;
}

// Many threads save one file at once, each with a rank taken with its content under a common lock (as the
// settings are copied under the core lock). No save fails, a reader only ever sees whole revisions in
// increasing order, and the file ends with the latest one.
TEST(EcritureAtomique, EcrituresSimultanees) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "reglages.json";
    std::mutex verrou;
    int derniere = 0;
    std::vector<std::string> fautes;  // under verrou
    std::atomic<bool> fini{false};

    std::thread lecteur([&] {
        int vue = 0;
        while (!fini.load()) {
            auto lu = charger_fichier_entier(cible);
            if (!lu) continue;  // not written yet
            const auto n = revision_lue(std::string(lu->begin(), lu->end()));
            std::lock_guard garde(verrou);
            if (!n)
                fautes.push_back("fichier incomplet de " + std::to_string(lu->size()) + " octets");
            else if (*n < vue)
                fautes.push_back("retour de " + std::to_string(vue) + " à " + std::to_string(*n));
            else
                vue = *n;
        }
    });
    std::vector<std::thread> ecrivains;
    for (int t = 0; t < 8; ++t)
        ecrivains.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                int n = 0;
                std::optional<RangEcriture> rang;
                {
                    std::lock_guard garde(verrou);
                    n = ++derniere;
                    rang = reserver_rang_ecriture(cible);
                }
                if (auto r = ecrire_fichier_atomique(*rang, revision(n)); !r) {
                    std::lock_guard garde(verrou);
                    fautes.push_back(r.error());
                }
            }
        });
    for (auto& e : ecrivains)
        e.join();
    fini = true;
    lecteur.join();

    EXPECT_EQ(fautes, std::vector<std::string>{});
    EXPECT_EQ(revision_lue(contenu_ecrit(cible)), derniere);
    EXPECT_EQ(noms(d.chemin()), std::vector<std::string>{"reglages.json"});
}

// A save whose content is older than the one in place is dropped, not written back over it.
TEST(EcritureAtomique, UnRangPlusAncienNeRevientPas) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "reglages.json";
    const auto ancien = reserver_rang_ecriture(cible);
    const auto recent = reserver_rang_ecriture(cible);
    ASSERT_TRUE(ecrire_fichier_atomique(recent, std::string_view("recent")).has_value());
    ASSERT_TRUE(ecrire_fichier_atomique(ancien, std::string_view("ancien")).has_value());
    EXPECT_EQ(contenu_ecrit(cible), "recent");
    EXPECT_EQ(noms(d.chemin()), std::vector<std::string>{"reglages.json"});
}

// Removal takes its place among the file's writes: the ranks are taken in the order of the list (a text is
// a write, none a removal) and the operations end in the order `fin`. The file held "avant" at first.
TEST(EcritureAtomique, SuppressionDansLOrdreDesEcritures) {
    using Operation = std::optional<std::string>;
    const Operation suppression = std::nullopt;
    struct Cas {
        const char* nom;
        std::vector<Operation> operations;
        std::vector<int> fin;
        std::optional<std::string> attendu;  // none: the file is absent
    };
    const Cas cas[] = {
        {"écriture ancienne finie après la suppression", {"ancien", suppression}, {1, 0}, std::nullopt},
        {"deux écritures anciennes après la suppression", {"a", "b", suppression}, {2, 0, 1}, std::nullopt},
        {"écriture récente après la suppression", {suppression, "recent"}, {0, 1}, "recent"},
        {"suppression ancienne après une écriture récente", {suppression, "recent"}, {1, 0}, "recent"},
        {"écriture récente avant une suppression et une ancienne", {"a", suppression, "c"}, {2, 1, 0}, "c"},
        {"suppression seule", {suppression}, {0}, std::nullopt},
        {"deux suppressions", {suppression, suppression}, {1, 0}, std::nullopt},
    };
    for (const auto& k : cas) {
        fakes::DossierTemporaire d;
        const auto cible = d.chemin() / "poste-standard.json";
        d.ecrire("poste-standard.json", "avant");
        std::vector<RangEcriture> rangs;
        for (std::size_t i = 0; i < k.operations.size(); ++i)
            rangs.push_back(reserver_rang_ecriture(cible));
        // The writes are ready before any of them ends, as saves queued on the writer's threads.
        std::vector<std::optional<EcriturePreparee>> preparees;
        for (std::size_t i = 0; i < k.operations.size(); ++i) {
            if (!k.operations[i]) {
                preparees.emplace_back();
                continue;
            }
            auto p = preparer_ecriture(rangs[i], octets_ecrits(*k.operations[i]));
            ASSERT_TRUE(p.has_value()) << p.error();
            preparees.emplace_back(std::move(*p));
        }
        for (int i : k.fin) {
            auto r = k.operations[i] ? preparees[i]->installer() : supprimer_fichier(rangs[i]);
            ASSERT_TRUE(r.has_value()) << k.nom << " : " << r.error();
        }
        if (k.attendu)
            EXPECT_EQ(contenu_ecrit(cible), *k.attendu) << k.nom;
        else
            EXPECT_FALSE(fs::exists(cible)) << k.nom;
        // No temporary file is left behind.
        EXPECT_EQ(noms(d.chemin()),
                  k.attendu ? std::vector<std::string>{"poste-standard.json"} : std::vector<std::string>{})
            << k.nom;
    }
}

// A folder removed while its files are written: a write under way goes with it, a later one starts a new
// folder, and what a removal cut short had set aside goes too.
TEST(EcritureAtomique, RetraitDeDossier) {
    fakes::DossierTemporaire d;
    const auto dossier = d.chemin() / "e2e";
    fs::create_directories(dossier / "historique");
    fs::create_directories(d.chemin() / ".e2e.retrait.0123456789abcdef");
    d.ecrire("e2e/etat.bin", "ancien");
    d.ecrire("e2e/historique/1.kzv", "ancien");
    d.ecrire(".e2e.retrait.0123456789abcdef/etat.bin", "laissé");
    d.ecrire("reglages.json", "{}");
    auto en_cours =
        preparer_ecriture(reserver_rang_ecriture(dossier / "attente.bin"), octets_ecrits("en cours"));
    ASSERT_TRUE(en_cours) << en_cours.error();

    ASSERT_TRUE(retirer_dossier(dossier));
    (void)en_cours->installer();
    EXPECT_EQ(noms(d.chemin()), std::vector<std::string>{"reglages.json"});

    ASSERT_TRUE(ecrire_fichier_atomique(dossier / "attente.bin", std::string_view("neuf")));
    EXPECT_EQ(contenu_ecrit(dossier / "attente.bin"), "neuf");
    ASSERT_TRUE(retirer_dossier(dossier));
    ASSERT_TRUE(retirer_dossier(dossier)) << "an absent folder counts as removed";
    ASSERT_TRUE(retirer_dossier(d.chemin() / "nulle" / "part"));
    EXPECT_EQ(noms(d.chemin()), std::vector<std::string>{"reglages.json"});
}

TEST(EcritureAtomique, SuppressionImpossibleEnFrancais) {
    fakes::DossierTemporaire d;
    fs::create_directories(d.chemin() / "annuaire-standard.json" / "dedans");
    EXPECT_EQ(supprimer_fichier(reserver_rang_ecriture(d.chemin() / "annuaire-standard.json")).error(),
              "suppression de annuaire-standard.json impossible : un dossier porte ce nom");
    EXPECT_TRUE(fs::exists(d.chemin() / "annuaire-standard.json" / "dedans"));
    // Nothing to remove, even the folder: done.
    EXPECT_TRUE(supprimer_fichier(reserver_rang_ecriture(d.chemin() / "absent" / "x.json")).has_value());
}

// Threads keep saving one file, each deciding its content under a common lock (as the core decides the
// content of its files under its own) and taking its rank there, until the file is removed under that lock:
// the saves still under way at that moment do not bring it back, and a save decided after does.
TEST(EcritureAtomique, SuppressionPendantDesEcrituresSimultanees) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "annuaire-standard.json";
    for (int tour = 0; tour < 10; ++tour) {
        std::mutex verrou;
        std::condition_variable avance;
        int derniere = 0;                 // under verrou
        bool supprime = false;            // under verrou
        std::vector<std::string> fautes;  // under verrou
        std::vector<std::thread> ecrivains;
        for (int t = 0; t < 6; ++t)
            ecrivains.emplace_back([&] {
                while (true) {
                    int n = 0;
                    std::optional<RangEcriture> rang;
                    {
                        std::lock_guard garde(verrou);
                        if (supprime) return;
                        n = ++derniere;
                        rang = reserver_rang_ecriture(cible);
                    }
                    avance.notify_all();
                    if (auto r = ecrire_fichier_atomique(*rang, revision(n)); !r) {
                        std::lock_guard garde(verrou);
                        fautes.push_back(r.error());
                    }
                }
            });
        std::optional<RangEcriture> retrait;
        {
            std::unique_lock garde(verrou);
            avance.wait(garde, [&] { return derniere >= 12; });  // writes are under way in every thread
            supprime = true;
            retrait = reserver_rang_ecriture(cible);
        }
        const auto r = supprimer_fichier(*retrait);
        for (auto& e : ecrivains)
            e.join();
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_EQ(fautes, std::vector<std::string>{});
        ASSERT_FALSE(fs::exists(cible)) << "tour " << tour;
        ASSERT_EQ(noms(d.chemin()), std::vector<std::string>{});
        ASSERT_TRUE(ecrire_fichier_atomique(reserver_rang_ecriture(cible), revision(1)).has_value());
        ASSERT_EQ(revision_lue(contenu_ecrit(cible)), 1);
    }
}

// The process dies once the temporary file is complete, before the rename: the old file stays whole, and the
// clean-up of the next start removes what the dead writer left.
TEST(EcritureAtomique, ProcessusTueAvantRenommage) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "historique.kzv";
    const std::string ancien(100000, 'a');
    const std::string nouveau(200000, 'b');
    ASSERT_TRUE(ecrire_fichier_atomique(cible, ancien).has_value());
    const pid_t fils = ::fork();
    ASSERT_GE(fils, 0);
    if (fils == 0) {
        (void)ecrire_fichier_atomique(cible, octets_ecrits(nouveau), [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int etat = 0;
    ASSERT_EQ(::waitpid(fils, &etat, 0), fils);
    ASSERT_TRUE(WIFSIGNALED(etat));
    EXPECT_EQ(contenu_ecrit(cible), ancien);
    const auto restes = noms(d.chemin());
    ASSERT_EQ(restes.size(), 2u);
    EXPECT_TRUE(restes[1].starts_with("historique.tmp.")) << restes[1];
    EXPECT_EQ(contenu_ecrit(d.chemin() / restes[1]), nouveau);

    // Files that only look alike, and the temporary file of a write still under way, stay.
    d.ecrire("notes.tmp", "a moi");
    d.ecrire("notes.tmp.0123456789abcdeg", "a moi");
    auto en_cours = preparer_ecriture(reserver_rang_ecriture(d.chemin() / "file.kzv"), octets_ecrits("file"));
    ASSERT_TRUE(en_cours.has_value()) << en_cours.error();
    nettoyer_temporaires(d.chemin());
    ASSERT_TRUE(en_cours->installer().has_value());
    EXPECT_EQ(contenu_ecrit(d.chemin() / "file.kzv"), "file");
    EXPECT_EQ(noms(d.chemin()), (std::vector<std::string>{"file.kzv", "historique.kzv", "notes.tmp",
                                                          "notes.tmp.0123456789abcdeg"}));
}

// Writers of one file, several at once, in a process killed at any moment: the file is always one whole
// version, and the next start's clean-up leaves nothing but the file.
TEST(EcritureAtomique, ProcessusTueNImporteQuand) {
    fakes::DossierTemporaire d;
    const auto cible = d.chemin() / "file.kzv";
    const std::string versions[] = {std::string(300000, 'a'), std::string(300000, 'b'),
                                    std::string(200000, 'c'), std::string(100000, 'd')};
    ASSERT_TRUE(ecrire_fichier_atomique(cible, versions[0]).has_value());
    for (int essai = 0; essai < 5; ++essai) {
        int tube[2];
        ASSERT_EQ(::pipe(tube), 0);
        const pid_t fils = ::fork();
        ASSERT_GE(fils, 0);
        if (fils == 0) {
            ::close(tube[0]);
            std::vector<std::thread> ecrivains;
            for (int t = 0; t < 4; ++t)
                ecrivains.emplace_back([&, t] {
                    for (int i = 0;; ++i) {
                        (void)ecrire_fichier_atomique(cible, versions[(t + i) % 4]);
                        if (t == 0 && i == 3) (void)!::write(tube[1], "x", 1);  // the parent may strike
                    }
                });
            for (auto& e : ecrivains)
                e.join();
            ::_exit(0);
        }
        ::close(tube[1]);
        char c;
        const bool pret = ::read(tube[0], &c, 1) == 1;
        if (pret) ::usleep(static_cast<useconds_t>(1000 * essai));
        ::kill(fils, SIGKILL);
        ::waitpid(fils, nullptr, 0);
        ::close(tube[0]);
        ASSERT_TRUE(pret);
        const auto lu = contenu_ecrit(cible);
        EXPECT_TRUE(std::find(std::begin(versions), std::end(versions), lu) != std::end(versions))
            << "taille " << lu.size();
        nettoyer_temporaires(d.chemin());
        EXPECT_EQ(noms(d.chemin()), std::vector<std::string>{"file.kzv"});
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
    EXPECT_EQ(charger_fichier_entier(d.chemin() / "absent").error().genre, EchecLecture::absent);
    EXPECT_EQ(charger_fichier_entier(d.chemin()).error().genre, EchecLecture::illisible);
    const auto f = d.ecrire("x", std::string("a\0b", 3));
    EXPECT_EQ(charger_fichier_entier(f).value(), (std::vector<std::uint8_t>{'a', 0, 'b'}));
}

}  // namespace
}  // namespace tarvenn::coffre
