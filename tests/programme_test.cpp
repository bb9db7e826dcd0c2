// The program itself under a display: its window appears with its size, a second launch hands over and ends
// at once, SIGTERM ends it cleanly (even while it waits for the keyring), and without a display it says why
// it cannot start.
#include "coffre/trousseau_verrouille.h"
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

namespace tarvenn::essai {
namespace {

std::string executer_texte(const std::string& commande) {
    std::string sortie;
    if (FILE* f = popen(commande.c_str(), "r")) {
        char tampon[512];
        while (size_t n = fread(tampon, 1, sizeof tampon, f))
            sortie.append(tampon, n);
        pclose(f);
    }
    return sortie;
}

int valeur(const std::string& info, const std::string& nom) {
    std::smatch m;
    if (!std::regex_search(info, m, std::regex(nom + R"(:\s+(\d+))"))) return -1;
    return std::stoi(m[1]);
}

// Bound of the waits for the program, generous for a loaded machine.
constexpr std::chrono::seconds borne{60};

// Waits for the window titled "Tarvenn Phone" and returns xwininfo's description (empty: none came).
std::string attendre_fenetre() {
    std::string info;
    const bool vue = attendre_que(
        [&] {
            info = executer_texte("xwininfo -name 'Tarvenn Phone' 2>/dev/null");
            return info.find("Width:") != std::string::npos;
        },
        borne);
    return vue ? info : std::string();
}

// The exit status once the process has ended, killing it when it has not ended within the bound.
std::optional<int> fin_du_processus(pid_t pid) {
    std::optional<int> statut;
    attendre_que(
        [&] {
            int s = 0;
            if (waitpid(pid, &s, WNOHANG) != pid) return false;
            statut = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            return true;
        },
        borne);
    if (!statut) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return statut;
}

struct Programme : testing::Test {
    std::string dossier = dossier_temporaire();
    std::vector<std::string> environnement = {"XDG_DATA_HOME=" + dossier + "/donnees",
                                              "XDG_CONFIG_HOME=" + dossier + "/config"};
};

TEST_F(Programme, FenetreSecondeInstanceEtArret) {
    Lancement premier{{TARVENN_PROGRAMME}, environnement};
    premier.erreur = dossier + "/erreur.txt";
    pid_t pid = demarrer(premier);
    ASSERT_GT(pid, 0);

    const std::string info = attendre_fenetre();
    ASSERT_FALSE(info.empty()) << "no window titled Tarvenn Phone";
    EXPECT_EQ(valeur(info, "Width"), 1180);
    EXPECT_EQ(valeur(info, "Height"), 760);
    // The desktop matches the window to the program's desktop entry by this identifier.
    EXPECT_NE(executer_texte("xprop -name 'Tarvenn Phone' _GTK_APPLICATION_ID 2>/dev/null")
                  .find("_GTK_APPLICATION_ID(UTF8_STRING) = \"re.tarvenn.phone\""),
              std::string::npos);

    // Another process of the same name elsewhere on the machine (a user's own copy, another test run),
    // here a renamed sleep left without parent: only the instances this test started are counted.
    const std::string homonyme = dossier + "/tarvenn-phone";
    std::filesystem::copy_file("/bin/sleep", homonyme);
    const pid_t pid_homonyme = std::stoi(executer_texte("'" + homonyme + "' 600 >/dev/null 2>&1 & echo $!"));
    ASSERT_GT(pid_homonyme, 0);

    Lancement second{{TARVENN_PROGRAMME, "--autre", "tarvenn://ouvrir"}, environnement};
    EXPECT_EQ(executer(second), 0);
    EXPECT_EQ(kill(pid, 0), 0) << "the first instance must still run";
    EXPECT_EQ(executer_texte("pgrep -xc -P " + std::to_string(getpid()) + " tarvenn-phone"), "1\n");
    kill(pid_homonyme, SIGKILL);

    kill(pid, SIGTERM);
    EXPECT_EQ(attendre(pid), 0);

    // Standard error holds journal lines only.
    std::istringstream lignes(charger_fichier(premier.erreur));
    for (std::string ligne; std::getline(lignes, ligne);)
        EXPECT_TRUE(std::regex_match(ligne, std::regex(R"(\[tarvenn\] (ERROR|WARN|INFO) .*)"))) << ligne;
}

// Another session of the same user (here a process without the session bus, which nothing can hand over to)
// on the same data folder: the folder is taken, so the second process says so in French, on standard error
// and in a dialog, and ends once the dialog is closed while the first goes on. Once the first is killed (kill
// -9), its lock is gone and a new start keeps running.
TEST_F(Programme, DossierDeDonneesTenuParUnAutreProcessus) {
    Lancement premier{{TARVENN_PROGRAMME}, environnement};
    premier.erreur = dossier + "/erreur.txt";
    pid_t pid = demarrer(premier);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(attendre_fenetre().empty()) << "no window titled Tarvenn Phone";

    auto sans_bus = environnement;
    sans_bus.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dossier + "/pas-de-bus");
    Lancement second{{TARVENN_PROGRAMME}, sans_bus};
    second.erreur = dossier + "/second.txt";
    const pid_t pid_second = demarrer(second);
    ASSERT_GT(pid_second, 0);
    // Started from the desktop, nobody reads standard error: a small window of its own says why, and the
    // process ends once the user closes it.
    std::string dialogue;
    attendre_que(
        [&] {
            dialogue = executer_texte("xdotool search --onlyvisible --pid " + std::to_string(pid_second) +
                                      " 2>/dev/null | head -n 1");
            return !dialogue.empty();
        },
        borne);
    ASSERT_FALSE(dialogue.empty()) << "no dialog from the second process";
    dialogue.pop_back();
    EXPECT_NE(executer_texte("xwininfo -id " + dialogue + " 2>/dev/null").find("\"Tarvenn Phone\""),
              std::string::npos);
    executer_texte("xdotool windowfocus --sync " + dialogue + " 2>/dev/null; xdotool key --window " +
                   dialogue + " Escape");
    EXPECT_EQ(fin_du_processus(pid_second), 1);
    EXPECT_NE(
        charger_fichier(second.erreur)
            .find("Tarvenn Phone : le dossier de données " + dossier +
                  "/donnees/re.tarvenn.phone est déjà utilisé par un autre processus de Tarvenn Phone."),
        std::string::npos)
        << charger_fichier(second.erreur);
    EXPECT_EQ(kill(pid, 0), 0) << "the first instance must still run";

    // Asked to end (SIGTERM, as a session's logout does) once it has said why it cannot start, its dialog
    // shown or about to be: the dialog goes and the start still failed.
    Lancement arrete{{TARVENN_PROGRAMME}, sans_bus};
    arrete.erreur = dossier + "/arrete.txt";
    const pid_t pid_arrete = demarrer(arrete);
    ASSERT_GT(pid_arrete, 0);
    const bool dit = attendre_que(
        [&] { return charger_fichier(arrete.erreur).find("déjà utilisé") != std::string::npos; }, borne);
    if (!dit) {
        kill(pid_arrete, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid_arrete, nullptr, 0);
        waitpid(pid, nullptr, 0);
        FAIL() << "the process asked to end never said why it cannot start: "
               << charger_fichier(arrete.erreur);
    }
    kill(pid_arrete, SIGTERM);
    EXPECT_EQ(fin_du_processus(pid_arrete), 1);
    EXPECT_EQ(kill(pid, 0), 0) << "the first instance must still run";

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    attendre_que(
        [] {
            return executer_texte("xwininfo -name 'Tarvenn Phone' 2>/dev/null").find("Width:") ==
                   std::string::npos;
        },
        borne);
    // The window is made only once the folder is taken.
    Lancement troisieme{{TARVENN_PROGRAMME}, environnement};
    troisieme.erreur = dossier + "/troisieme.txt";
    pid = demarrer(troisieme);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(attendre_fenetre().empty()) << charger_fichier(troisieme.erreur);
    EXPECT_EQ(charger_fichier(troisieme.erreur).find("déjà utilisé"), std::string::npos);
    kill(pid, SIGTERM);
    EXPECT_EQ(attendre(pid), 0);
}

// A data folder the program cannot use (here a file in its place) is named, with the reason in French, on
// standard error and in the start-up dialog; asked to end, the process goes.
TEST_F(Programme, DossierDeDonneesInutilisable) {
    std::filesystem::create_directories(dossier + "/donnees");
    std::ofstream(dossier + "/donnees/re.tarvenn.phone") << "pas un dossier";
    Lancement lancement{{TARVENN_PROGRAMME}, environnement};
    lancement.erreur = dossier + "/erreur.txt";
    const pid_t pid = demarrer(lancement);
    ASSERT_GT(pid, 0);
    const std::string attendu =
        "Tarvenn Phone : le dossier de données " + dossier +
        "/donnees/re.tarvenn.phone est inutilisable : un fichier occupe la place d'un "
        "dossier.";
    const bool dit = attendre_que(
        [&] { return charger_fichier(lancement.erreur).find(attendu) != std::string::npos; }, borne);
    kill(pid, SIGTERM);
    EXPECT_EQ(fin_du_processus(pid), 1);
    EXPECT_TRUE(dit) << charger_fichier(lancement.erreur);
}

// An engine left on our engine folder by an earlier run is stopped at start, with one WARN line; with
// --minimise the window is made but not shown.
TEST_F(Programme, OrphelinArreteEtDemarrageMinimise) {
    const std::string moteur = dossier + "/donnees/re.tarvenn.phone/moteur";
    std::filesystem::create_directories(moteur);
    const std::string script = dossier + "/baresip";
    // It waits on a FIFO nobody writes to, in a single process: a shell that forked (a sleep in a loop)
    // would show a second process with the engine's command line until the child's exec.
    const std::string attente = dossier + "/attente";
    ASSERT_EQ(::mkfifo(attente.c_str(), 0600), 0);
    std::ofstream(script) << "#!/bin/sh\ntrap '' TERM\nexec 3<>'" << attente << "'\nread ligne <&3\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    Lancement orphelin{{script, "-f", moteur}};
    pid_t pid_orphelin = demarrer(orphelin);
    ASSERT_GT(pid_orphelin, 0);

    Lancement l{{TARVENN_PROGRAMME, "--minimise"}, environnement};
    l.erreur = dossier + "/erreur.txt";
    pid_t pid = demarrer(l);
    ASSERT_GT(pid, 0);
    EXPECT_NE(attendre(pid_orphelin), 0) << "the orphan engine is killed";
    attendre_que([&] { return charger_fichier(l.erreur).find("orphelin") != std::string::npos; }, borne);
    EXPECT_NE(charger_fichier(l.erreur).find(
                  "[tarvenn] WARN 1 moteur(s) SIP orphelin(s) d'une session précédente arrêté(s)\n"),
              std::string::npos)
        << charger_fichier(l.erreur);
    // The window is made (shown then hidden at once): once it exists, it is not viewable.
    const std::string info = attendre_fenetre();
    ASSERT_FALSE(info.empty()) << "no window titled Tarvenn Phone";
    EXPECT_EQ(info.find("IsViewable"), std::string::npos) << info;
    kill(pid, SIGTERM);
    EXPECT_EQ(attendre(pid), 0);
}

// The keyring's unlock prompt is left unanswered: the journal says so, the window shows meanwhile, and
// SIGTERM still ends the program.
// Refused, the prompt ends the start with the vault's text.
TEST_F(Programme, TrousseauVerrouille) {
    TrousseauVerrouille trousseau;
    ASSERT_TRUE(trousseau.pret()) << "dbus-daemon, gdbus ou python3-dbus absent";
    environnement.push_back("DBUS_SESSION_BUS_ADDRESS=" + trousseau.adresse());

    Lancement attente{{TARVENN_PROGRAMME}, environnement};
    attente.erreur = dossier + "/attente.txt";
    pid_t pid = demarrer(attente);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(attendre_que(
        [&] {
            return charger_fichier(attente.erreur)
                       .find("[tarvenn] INFO coffre : en attente du déverrouillage du trousseau\n") !=
                   std::string::npos;
        },
        borne))
        << charger_fichier(attente.erreur);
    // The prompt waits on a thread of its own: the window is already there.
    EXPECT_FALSE(attendre_fenetre().empty()) << "no window while the keyring waits";
    kill(pid, SIGTERM);
    const auto statut = fin_du_processus(pid);
    ASSERT_TRUE(statut) << "SIGTERM is ignored while the keyring waits";
    EXPECT_TRUE(*statut == 0 || *statut == 128 + SIGTERM) << *statut;

    trousseau.mode("refus");
    Lancement refus{{TARVENN_PROGRAMME}, environnement};
    refus.erreur = dossier + "/refus.txt";
    pid = demarrer(refus);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(fin_du_processus(pid), 1);
    EXPECT_NE(charger_fichier(refus.erreur).find("coffre illisible : déverrouillage du trousseau refusé"),
              std::string::npos)
        << charger_fichier(refus.erreur);
}

TEST_F(Programme, ErreurStandardFermeeNeLArretePas) {
    Lancement l{{TARVENN_PROGRAMME}, environnement};
    l.erreur.clear();
    pid_t pid = demarrer(l);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(attendre_fenetre().empty());
    kill(pid, SIGTERM);
    EXPECT_EQ(attendre(pid), 0);
}

TEST_F(Programme, SansAffichage) {
    Lancement l{{TARVENN_PROGRAMME}, environnement};
    l.environnement.push_back("DISPLAY=");
    l.environnement.push_back("WAYLAND_DISPLAY=");
    l.erreur = dossier + "/erreur.txt";
    EXPECT_NE(executer(l), 0);
    EXPECT_TRUE(charger_fichier(l.erreur).starts_with("Tarvenn Phone n'a pas pu démarrer: "))
        << charger_fichier(l.erreur);
}

}  // namespace
}  // namespace tarvenn::essai
