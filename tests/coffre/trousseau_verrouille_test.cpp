// The vault on a keyring whose default collection is locked: a refused unlock prompt is a vault error, the
// wait for a prompt nobody answers is written to the journal, is told to whoever unlocks ahead of the first
// read for as long as it lasts, and ends when the program asks it to.
#include "coffre/trousseau_verrouille.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "coffre/coffre_trousseau.h"
#include "coffre/magasin_secret_service.h"
#include "journal/journal.h"

namespace tarvenn {
namespace {

using Resultat = std::expected<void, std::string>;

// The operation on a thread of its own: a test that fails must not stay behind a prompt.
std::shared_future<Resultat> ecrire_a_part(CoffrePartage coffre) {
    auto promesse = std::make_shared<std::promise<Resultat>>();
    std::shared_future<Resultat> futur = promesse->get_future().share();
    std::thread([coffre, promesse] { promesse->set_value(coffre->ecrire_secret("a", "b")); }).detach();
    return futur;
}

bool fini(const std::shared_future<Resultat>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(TrousseauVerrouille, InviteRefuseeEtAttenteInterrompue) {
    essai::TrousseauVerrouille trousseau;
    ASSERT_TRUE(trousseau.pret()) << "dbus-daemon, gdbus ou python3-dbus absent";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", trousseau.adresse().c_str(), 1);
    essai::DossierPrive dossier;
    const std::string journal = (dossier.chemin() / "journal").string();
    installer_journal();
    const int erreur_standard = ::dup(STDERR_FILENO);
    const int fichier = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fichier, STDERR_FILENO);
    ::close(fichier);
    const std::string ligne = "[tarvenn] INFO coffre : en attente du déverrouillage du trousseau\n";
    auto lignes_attente = [&] {
        const std::string texte = essai::charger_fichier(journal);
        std::size_t n = 0;
        for (auto p = texte.find(ligne); p != std::string::npos; p = texte.find(ligne, p + 1))
            ++n;
        return n;
    };

    auto coffre = creer_coffre_session(std::nullopt);
    trousseau.mode("refus");
    auto refus = ecrire_a_part(coffre);
    ASSERT_TRUE(essai::attendre_que([&] { return fini(refus); }));
    EXPECT_EQ(refus.get(),
              Resultat(std::unexpected("coffre illisible : déverrouillage du trousseau refusé")));
    EXPECT_EQ(lignes_attente(), 1u);

    trousseau.mode("jamais");
    auto attente = ecrire_a_part(coffre);
    ASSERT_TRUE(essai::attendre_que([&] { return lignes_attente() == 2; }));
    EXPECT_FALSE(fini(attente));
    // The unlock asked ahead of the first read says when its prompt starts and stops waiting.
    std::mutex verrou_suivi;
    std::vector<bool> suivi;
    std::atomic<bool> avance_finie = false;
    std::thread avance([&] {
        coffre::deverrouiller_trousseau_par_avance([&](bool en_attente) {
            std::lock_guard garde(verrou_suivi);
            suivi.push_back(en_attente);
        });
        avance_finie = true;
    });
    const auto vu = [&] {
        std::lock_guard garde(verrou_suivi);
        return suivi;
    };
    ASSERT_TRUE(essai::attendre_que([&] { return vu() == std::vector<bool>{true}; }));
    EXPECT_FALSE(avance_finie);
    coffre::interrompre_attentes_trousseau();
    ASSERT_TRUE(essai::attendre_que([&] { return fini(attente) && avance_finie; }));
    avance.join();
    EXPECT_EQ(vu(), (std::vector<bool>{true, false}));
    EXPECT_EQ(attente.get(),
              Resultat(std::unexpected("coffre illisible : attente du trousseau interrompue")));

    ::dup2(erreur_standard, STDERR_FILENO);
    ::close(erreur_standard);
}

}  // namespace
}  // namespace tarvenn
