// Orphan engines: which process lines name an engine on our folder, and the clean-up that stops them.
#include "preparation/moteurs_orphelins.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "fakes/processus_essai.h"

namespace tarvenn::preparation {
namespace {

TEST(LignePs, Analyse) {
    const std::string d = "/home/a/.local/share/re.tarvenn.phone/moteur";
    struct Cas {
        std::string ligne;
        std::optional<std::uint32_t> pid;
    };
    const Cas cas[] = {
        {"  4242 /opt/x/baresip -f " + d, 4242},
        {"+17 /opt/x/baresip -f " + d + "  ", 17},
        {"4242 /opt/x/baresip -f " + d + "/plus", std::nullopt},
        {"4242 /opt/x/baresip -f " + d + "/plus -f " + d + " -v", std::nullopt},
        {"4242 /usr/bin/editeur -f " + d, std::nullopt},
        {"4242 /opt/copie-baresip-2 -f " + d, 4242},
        {"4242 /bin/sh /tmp/t/baresip -f " + d, 4242},
        {"4242 C:\\x\\baresip.exe -f " + d, 4242},
        {"100 /opt/x/baresip -f " + d, std::nullopt},  // this process
        {"4294967296 /opt/x/baresip -f " + d, std::nullopt},
        {"abc /opt/x/baresip -f " + d, std::nullopt},
        {"", std::nullopt},
        {"\u00a04242\u2003/opt/x/baresip -f " + d, 4242},  // Unicode white space
    };
    for (const auto& c : cas)
        EXPECT_EQ(analyser_ligne_ps(100, d, c.ligne), c.pid) << c.ligne;
    EXPECT_EQ(analyser_ligne_ps(1, "/a b/moteur", "9 /x/baresip -f /a b/moteur"), 9u);
    // A first occurrence that runs on into a longer name does not count; a later one does.
    EXPECT_EQ(analyser_ligne_ps(1, "moteur", "9 baresip -f moteurX -f moteur"), 9u);
}

// An engine stand-in started on a folder; with `tetu` it ignores TERM. It leaves `<script>.pret` once its
// trap is set, then waits on a pipe nobody writes to: it starts no other process after that, since a child
// between its fork and its exec carries the same command line and would count as one more engine.
pid_t demarrer_faux_moteur(const std::filesystem::path& script, const std::filesystem::path& dossier,
                           bool tetu) {
    std::ofstream(script) << "#!/bin/sh\n"
                          << (tetu ? "trap '' TERM\n" : "") << "mkfifo \"$0.tube\"\n"
                          << "exec 3<> \"$0.tube\"\n"
                          << ": > \"$0.pret\"\n"
                          << "read x <&3\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    pid_t pid = fork();
    if (pid == 0) {
        execl(script.c_str(), script.c_str(), "-f", dossier.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(Orphelins, ArretPoliPuisForce) {
    const std::filesystem::path t = essai::dossier_temporaire();
    const auto dossier = t / "donnees" / "moteur";
    std::filesystem::create_directories(t / "a");
    std::filesystem::create_directories(t / "b");
    std::filesystem::create_directories(t / "c");
    pid_t poli = demarrer_faux_moteur(t / "a" / "baresip", dossier, false);
    pid_t tetu = demarrer_faux_moteur(t / "b" / "baresip", dossier, true);
    pid_t autre = demarrer_faux_moteur(t / "c" / "editeur", dossier, false);
    ASSERT_TRUE(essai::attendre_que([&] {
        return std::filesystem::exists(t / "a" / "baresip.pret") &&
               std::filesystem::exists(t / "b" / "baresip.pret") &&
               std::filesystem::exists(t / "c" / "editeur.pret");
    })) << "the stand-ins have not started";

    EXPECT_EQ(lister_moteurs_orphelins(dossier).size(), 2u);
    EXPECT_EQ(nettoyer_moteurs_orphelins(dossier, 0), 2u);
    int statut = 0;
    ASSERT_EQ(waitpid(poli, &statut, 0), poli);
    EXPECT_EQ(WTERMSIG(statut), SIGTERM);
    ASSERT_EQ(waitpid(tetu, &statut, 0), tetu);
    EXPECT_EQ(WTERMSIG(statut), SIGKILL);
    EXPECT_EQ(kill(autre, 0), 0) << "a program that is not an engine is left alone";
    EXPECT_EQ(nettoyer_moteurs_orphelins(dossier, 0), 0u);
    kill(autre, SIGKILL);
    waitpid(autre, &statut, 0);
}

}  // namespace
}  // namespace tarvenn::preparation
