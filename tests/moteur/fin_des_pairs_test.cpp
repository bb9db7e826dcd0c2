// The tests' peers end with the test process however it ends: a test that aborts on a deadline (as a bounded
// wait does) leaves no kamailio, none of its workers and none of its folders behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/processus_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "moteur/outils_moteur.h"

namespace tarvenn::moteur {
namespace {

using namespace std::chrono_literals;
namespace sip = fakes::sip;

// Run alone by the test below: a registrar in a folder of its own, then an abort, as a deadline's.
TEST(FinDesPairs, DISABLED_AvorteAvecSonRegistrar) {
    fakes::DossierTemporaire dossier;
    auto registrar = sip::Registrar::lancer(dossier.chemin(), test::port_libre(true));
    ASSERT_TRUE(registrar.has_value()) << registrar.error();
    std::cout << "groupe " << registrar->pid() << " dossier " << dossier.chemin().string() << std::endl;
    std::abort();
}

TEST(FinDesPairs, UnTestQuiAvorteNeLaissePasSonRegistrarNiSonDossier) {
    if (auto absent = sip::programme_absent({sip::kamailio})) TARVENN_SAUTER_HORS_CI(*absent + " absent");
    fakes::DossierTemporaire ici;
    essai::Lancement l{{std::filesystem::read_symlink("/proc/self/exe").string(),
                        "--gtest_filter=FinDesPairs.DISABLED_AvorteAvecSonRegistrar",
                        "--gtest_also_run_disabled_tests"}};
    l.sortie = (ici.chemin() / "sortie.txt").string();
    EXPECT_EQ(essai::executer(l), 128 + SIGABRT);
    std::ifstream sortie(l.sortie);
    std::string mot, dossier;
    pid_t groupe = 0;
    for (std::string m; sortie >> m;)
        if (m == "groupe") {
            sortie >> groupe >> mot >> dossier;
            break;
        }
    ASSERT_GT(groupe, 0) << essai::charger_fichier(l.sortie);
    ASSERT_FALSE(dossier.empty());
    // kamailio and its workers run on a configuration inside that folder: they name it on their command line.
    const auto vivants = [&] {
        std::vector<pid_t> pids;
        for (const auto& p : std::filesystem::directory_iterator("/proc")) {
            const auto nom = p.path().filename().string();
            if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
            auto ligne = essai::charger_fichier(p.path().string() + "/cmdline");
            std::replace(ligne.begin(), ligne.end(), '\0', ' ');
            if (ligne.find(dossier + "/") != std::string::npos) pids.push_back(std::stoi(nom));
        }
        return pids;
    };
    EXPECT_TRUE(essai::attendre_que([&] { return vivants().empty(); }, 5s))
        << "des processus du registrar vivent encore après la fin du test : "
        << ::testing::PrintToString(vivants());
    EXPECT_TRUE(essai::attendre_que([&] { return !std::filesystem::exists(dossier); }, 5s))
        << dossier << " reste après la fin du test";
    // What was left, killed here so as not to outlive this test either.
    for (pid_t pid : vivants())
        ::kill(pid, SIGKILL);
    std::error_code e;
    std::filesystem::remove_all(dossier, e);
}

}  // namespace
}  // namespace tarvenn::moteur
