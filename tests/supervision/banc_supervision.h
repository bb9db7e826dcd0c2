// The test bench of the engine supervision: a core on a temporary data folder with a vault in memory, a
// recording host, the manual clock and quiet hooks (no sound server), plus helpers to read what the scripted
// engine program received and to stop the supervisor at the end.
#pragma once

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "coeur/acces_coeur.h"
#include "coeur/coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/hote_factice.h"
#include "execution/horloge_manuelle.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/resultat_tache.h"
#include "moteur/client_controle.h"
#include "moteur/moteur_baresip.h"
#include "supervision/comptes.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"
#include "supervision/services_supervision.h"
#include "supervision/superviseur.h"

namespace tarvenn::supervision::test {

using namespace std::chrono_literals;

class ServicesCalmes final : public ServicesSupervision {
  public:
    audio::ListesPeripheriques lister_peripheriques() override { return listes; }
    std::optional<std::string> identifiant_appareil(coeur::Coeur&) override { return identifiant; }
    asio::awaitable<bool> relire_annuaire_standard(coeur::CoeurPartage) override {
        ++relectures;
        co_return relecture_reussie;
    }
    void appliquer_confort(coeur::CoeurPartage, bool force) override { conforts.push_back(force); }
    void demander_note_transfert(coeur::CoeurPartage) override { ++notes; }
    std::vector<std::string> organisations_sans_cabinet(coeur::Coeur&) override { return organisations; }
    void actualiser_presence(coeur::CoeurPartage, std::string organisation) override {
        std::lock_guard v(mutex);
        presences.push_back(std::move(organisation));
    }
    void rafraichir_sonneries(coeur::Coeur&) override {}

    audio::ListesPeripheriques listes;
    std::optional<std::string> identifiant = "{0123ABCD-4567-89ab-cdef-0123456789AB}";
    std::atomic<int> relectures{0};
    std::atomic<bool> relecture_reussie{true};
    std::vector<bool> conforts;
    std::atomic<int> notes{0};
    std::vector<std::string> organisations;
    std::mutex mutex;
    std::vector<std::string> presences;
};

class BancSupervision {
  public:
    explicit BancSupervision(std::filesystem::path moteur = {},
                             std::optional<coeur::SourceMoteur> source = {}) {
        coeur::ConstructeurCoeur construction;
        construction.hote(hote).horloge(horloge).coffre(coffre).runtime(runtime).donnees(donnees());
        auto& p = construction.parametres();
        p.chemin_moteur = std::move(moteur);
        p.source_moteur = std::move(source);
        c = construction.creer();
        placer_services(*c, services);
        std::filesystem::create_directories(dossier_moteur());
    }

    ~BancSupervision() { arreter(); }

    std::filesystem::path donnees() const { return dossier.chemin() / "donnees"; }
    std::filesystem::path dossier_moteur() const { return donnees() / "moteur"; }

    void comptes(std::optional<moteur::CompteStandard> standard, std::optional<moteur::CompteSip> sip = {}) {
        if (standard) coffre->secrets["compte-standard"] = texte_compte_standard(*standard);
        if (sip) coffre->secrets["compte-sip"] = texte_compte_sip(*sip);
    }

    // The scripted engine program's behaviour (see tests/fakes/moteur/principal_factice.cpp).
    void script(const nlohmann::json& script) {
        std::ofstream(dossier_moteur() / "factice.json") << script.dump();
    }

    void lancer() { futurs.push_back(fakes::lancer_futur(runtime, superviser_moteur(c))); }

    // The requests the engine program received, in order (command and params).
    std::vector<std::pair<std::string, std::string>> requetes() const {
        std::vector<std::pair<std::string, std::string>> liste;
        std::ifstream f(dossier_moteur() / "factice-requetes.jsonl");
        std::string ligne;
        while (std::getline(f, ligne)) {
            auto j = nlohmann::json::parse(ligne, nullptr, false);
            if (j.is_object()) liste.emplace_back(j.value("command", ""), j.value("params", ""));
        }
        return liste;
    }

    bool attendre_requetes(std::size_t n) {
        return essai::attendre_que([&] { return requetes().size() >= n; });
    }

    // Waits for a published snapshot satisfying `condition`.
    template <class F>
    bool attendre_etat(F condition, std::chrono::milliseconds limite = 15s) {
        return hote->attendre(
            [&](coeur::HoteFactice& h) { return !h.instantanes.empty() && condition(h.instantanes.back()); },
            limite);
    }

    coeur::Instantane dernier_etat() {
        std::lock_guard v(hote->mutex);
        return hote->instantanes.empty() ? coeur::Instantane{} : hote->instantanes.back();
    }

    uint64_t generation() { return supervision::module_supervision(*c).generation(); }

    // Makes the in-process scripted engine listening on `port` the running engine; its events are returned.
    moteur::RecepteurEvenements relier(uint16_t port) {
        asio::ip::tcp::socket flux(runtime.contexte());
        flux.connect({asio::ip::make_address("127.0.0.1"), port});
        auto liaison = moteur::lancer_client_controle(runtime, std::move(flux));
        tarvenn::coeur::etat_coeur(*c).verrouiller()->moteur = std::make_shared<moteur::MoteurBaresip>(
            std::move(liaison.commandes), std::nullopt, runtime.contexte().get_executor());
        return std::move(liaison.evenements);
    }

    // Retires every run and stops the engine, then waits for the supervisors to end.
    void arreter() {
        auto engin = retirer_moteur(*c);
        if (engin) engin->arreter_moteur_avant(2s);
        engin.reset();
        // A run may sleep on the manual clock (restart pause, installation retry): move time on until it
        // ends.
        for (auto& f : futurs) {
            essai::attendre_que([&] {
                if (fakes::pret(f)) return true;
                horloge->avancer(60'000);
                return false;
            });
            (void)fakes::obtenir(f);
        }
        futurs.clear();
    }

    fakes::DossierTemporaire dossier;
    execution::Runtime runtime{2, 2};
    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    std::shared_ptr<execution::HorlogeManuelle> horloge = std::make_shared<execution::HorlogeManuelle>();
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<ServicesCalmes> services = std::make_shared<ServicesCalmes>();
    coeur::CoeurPartage c;
    std::vector<std::future<std::expected<void, std::string>>> futurs;
};

}  // namespace tarvenn::supervision::test
