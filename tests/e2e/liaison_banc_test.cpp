// Adding a device between two banc processes on two data folders of one account, against the fake service
// program: A1 opens the account, A2 waits to be added and keeps its QR payload and code across a restart,
// A1 approves it by the scanned QR (in another run by the code as a person types it), and A2 completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "fakes/banc_pilote.h"
#include "fakes/processus_essai.h"

namespace tarvenn::essai {
namespace {

using json = nlohmann::json;

// The fake service program on a free port of 127.0.0.1, the token "t1" standing for the account "c1".
class ServiceProgramme {
  public:
    explicit ServiceProgramme(const std::filesystem::path& dossier)
        : sortie_((dossier / "service.json").string()) {
        Lancement l{{TARVENN_SERVICE_E2E, "t1=c1"}};
        l.sortie = sortie_;
        l.erreur = (dossier / "service.err").string();
        fils_ = Fils(demarrer(l));
        attendre_que([&] { return charger_fichier(sortie_).find('\n') != std::string::npos; });
        annonce_ = json::parse(charger_fichier(sortie_), nullptr, false);
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(annonce_.value("port", 0)); }
    std::string ca() const { return annonce_.value("ca", ""); }

  private:
    std::string sortie_;
    Fils fils_;
    json annonce_ = json::object();
};

// One device: banc on its own data folder, started again on the same folder when asked. Without a system
// bus the owner's confirmation takes the no-lock path.
class AppareilBanc {
  public:
    AppareilBanc(std::filesystem::path dossier, std::filesystem::path config)
        : dossier_(std::move(dossier)), config_(std::move(config)) {
        std::filesystem::create_directories(dossier_);
        demarrer();
    }

    void redemarrer() {
        EXPECT_EQ(banc_->terminer(), 0);
        banc_.reset();
        std::filesystem::remove(dossier_ / "entree");
        demarrer();
    }

    // The answer line {"commande", "resultat" or "erreur"}.
    json commande(const std::string& nom, json args = json::object()) {
        banc_->envoyer(nom, std::move(args));
        auto r = banc_->reponse(nom, std::chrono::seconds(60));
        EXPECT_TRUE(r) << nom << " sans réponse";
        return r.value_or(json::object());
    }

  private:
    void demarrer() {
        banc_.emplace(TARVENN_BANC, dossier_, std::vector<std::string>{"--config", config_.string()},
                      std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
        ASSERT_TRUE(banc_->demarre());
    }

    std::filesystem::path dossier_;
    std::filesystem::path config_;
    std::optional<BancPilote> banc_;
};

class LiaisonBanc : public ::testing::TestWithParam<bool> {};

TEST_P(LiaisonBanc, A1AutoriseA2) {
    const bool par_qr = GetParam();
    const std::filesystem::path dossier = dossier_temporaire();
    ServiceProgramme service(dossier);
    ASSERT_FALSE(service.ca().empty());
    const auto config = dossier / "config.json";
    std::ofstream(config) << json{{"fichierCa", service.ca()}}.dump();
    const json ouvrir{{"base", service.base()}, {"jeton", "t1"}, {"compteId", "c1"}};

    AppareilBanc a1(dossier / "a1", config), a2(dossier / "a2", config);
    const json premier = a1.commande("e2e_ouvrir", ouvrir);
    ASSERT_EQ(premier.value("resultat", json()).value("etat", ""), "pret") << premier.dump();
    const json ouvert = a2.commande("e2e_ouvrir", ouvrir);
    ASSERT_EQ(ouvert.value("resultat", json()).value("etat", ""), "a_relier") << ouvert.dump();
    const json appareil_a2 = ouvert["resultat"]["appareilId"];

    const json attente = a2.commande("e2e_attente_ajout").value("resultat", json());
    ASSERT_EQ(attente.value("confirme", true), false) << attente.dump();
    a2.redemarrer();
    EXPECT_EQ(a2.commande("e2e_attente_ajout")["resultat"], attente);

    json args;
    if (par_qr) {
        args["qr"] = attente["qr"];
    } else {
        const json liste = a1.commande("e2e_demandes_ajout")["resultat"];
        ASSERT_TRUE(liste.is_array() && liste.size() == 1) << liste.dump();
        EXPECT_EQ(liste[0]["id"], attente["demandeId"]);
        EXPECT_EQ(liste[0]["appareilId"], appareil_a2);
        std::string tape = attente["codeLiaison"];
        std::ranges::transform(tape, tape.begin(), [](unsigned char c) {
            return c == '-' ? ' ' : static_cast<char>(std::tolower(c));
        });
        args["demandeId"] = attente["demandeId"];
        args["codeLiaison"] = tape;
    }
    EXPECT_EQ(a1.commande("e2e_autoriser_appareil", args),
              (json{{"commande", "e2e_autoriser_appareil"}, {"resultat", nullptr}}));

    json confirme = attente;
    confirme["confirme"] = true;
    EXPECT_EQ(a2.commande("e2e_attente_ajout")["resultat"], confirme);
    a2.redemarrer();
    EXPECT_EQ(a2.commande("e2e_ouvrir", ouvrir)["resultat"],
              (json{{"etat", "pret"}, {"appareilId", appareil_a2}}));
    EXPECT_EQ(a2.commande("e2e_attente_ajout")["erreur"], "Aucun ajout en attente.");
    EXPECT_EQ(a1.commande("e2e_demandes_ajout")["resultat"], json::array());
}

INSTANTIATE_TEST_SUITE_P(ParQrPuisParCode, LiaisonBanc, ::testing::Values(true, false));

}  // namespace
}  // namespace tarvenn::essai
