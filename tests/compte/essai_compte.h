// The account module's test fixture: a core on a vault in memory, a manual clock and a recording desktop
// host, the account state, scripted system services wrapped with the software device key, and a dispatcher
// with the module's commands; `executer` sends one command and waits (bounded) for its answer.
#pragma once

#include "coeur/coffre_memoire.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/hote_factice.h"
#include "compte/commandes_compte.h"
#include "compte/etat_compte.h"
#include "compte/services_cle.h"
#include "execution/horloge_manuelle.h"
#include "fakes/dossier_temporaire.h"
#include "natif/etat_natif.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace tarvenn::compte {

// The system's services as scripted by a test: the owner's answer, and Downloads kept in memory.
class ServicesEssai final : public natif::ServicesNatifs {
  public:
    std::expected<natif::ResultatBiometrie, std::string> confirmation = natif::ResultatBiometrie{true, {}};
    // Held by the service methods that touch the lists or the scripted Downloads state, since
    // commands may run on the runtime's threads. Tests read the lists without it, once `executer`
    // has returned the answer.
    std::mutex verrou;
    std::vector<std::string> raisons;
    // Grows by one entry per write, so a test can tell that a refused export saved nothing by
    // checking that the size stayed the same.
    std::vector<std::pair<std::string, std::size_t>> enregistres;  // name, size

    std::expected<natif::EtatBiometrie, std::string> etat_biometrie() override {
        return natif::EtatBiometrie{"aucun", false, true};
    }
    // The reason is recorded whatever the scripted answer is, so refusals count too.
    // `confirmation` is copied out and not consumed: it serves repeated calls until a test
    // replaces it.
    std::expected<natif::ResultatBiometrie, std::string> confirmer_biometrie(
        std::string_view raison) override {
        std::lock_guard garde(verrou);
        raisons.emplace_back(raison);
        return confirmation;
    }
    std::expected<natif::CleAppareilCreee, std::string> creer_cle_appareil() override {
        return indisponible();
    }
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> etat_cle_appareil() override {
        return indisponible();
    }
    std::expected<std::vector<std::uint8_t>, std::string> signer_avec_cle_appareil(
        const std::vector<std::uint8_t>&, std::string_view) override {
        return indisponible();
    }
    std::expected<void, std::string> effacer_cle_appareil() override { return indisponible(); }
    std::expected<natif::AccesContacts, std::string> acceder_contacts(natif::ModeContacts) override {
        return indisponible();
    }
    std::expected<natif::Position, std::string> obtenir_position(bool) override { return indisponible(); }
    // The Downloads folder's state as the test sets it: none, writable.
    std::optional<std::string> telechargements_refuses;
    // The scripted refusal acts here alone; `ecrire_dans_telechargements` does not look at it and
    // would still record the file.
    std::expected<void, std::string> verifier_telechargements() override {
        std::lock_guard garde(verrou);
        if (telechargements_refuses) return std::unexpected(*telechargements_refuses);
        return {};
    }
    std::expected<natif::FichierEnregistre, std::string> ecrire_dans_telechargements(
        std::string_view nom, const std::vector<std::uint8_t>& contenu) override {
        std::lock_guard garde(verrou);
        enregistres.emplace_back(std::string(nom), contenu.size());
        return natif::FichierEnregistre{std::string(nom), "Téléchargements"};
    }

  private:
    // `std::unexpected` converts to a `std::expected` with another value type, so one helper
    // serves methods with different results.
    static std::unexpected<std::string> indisponible() { return std::unexpected(std::string("non scripté")); }
};

// Members are built in declaration order and destroyed in reverse: `dossier` comes first so that
// the folder outlives the core that is given its path, `services` follows the `systeme` and
// `coffre` it wraps, and `repartiteur` comes last because it takes `etats` and `runtime`.
class SocleCompte : public testing::Test {
  protected:
    explicit SocleCompte(ConfigurationCompte configuration = configuration_compte_par_defaut(),
                         std::shared_ptr<execution::http::MoteurHttp> http = nullptr,
                         std::shared_ptr<RoutePoste> poste = nullptr) {
        cle.fill(9);
        using enum coeur::FichierCoeur;
        coeur::ConstructeurCoeur construction;
        construction.hote(hote).horloge(horloge).coffre(coffre).runtime(runtime).donnees(dossier.chemin());
        construction.scelles(dossier.chemin(), cle, {historique, file, televersements, notes, noms});
        construction.disque_plein(disque_plein);
        coeur = construction.creer();
        compte = std::make_shared<EtatCompte>(std::move(configuration), std::move(http), std::move(poste));
        // The commands get the wrapped `services`, while tests script and inspect the inner
        // `systeme`.
        etats->placer(std::make_shared<natif::EtatNatif>(services));
        etats->placer(compte);
        repartiteur.gerer_etat('c', [] { return true; });
        // Comes last because it takes `coeur` and `compte`, which are not set until the lines
        // above create them.
        enregistrer_commandes_compte(repartiteur, coeur, compte);
    }
    // Stops the work before the members go: the dispatcher, the states and the core are declared
    // after `runtime`, so they would otherwise be destroyed while its tasks could still use them.
    ~SocleCompte() override { runtime.arreter(); }

    // The answer as text: the JSON value, or "!" followed by the error text.
    std::string executer(const std::string& commande, commun::Json corps = commun::Json::object()) {
        // Shared with the callback, so an answer that arrives after the timeout still finds a live
        // promise.
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto futur = promesse->get_future();
        const bool connue =
            repartiteur.traiter({"main", commande, std::move(corps)},
                                [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); });
        EXPECT_TRUE(connue) << commande;
        if (futur.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "!pas de réponse";
        auto r = futur.get();
        // A refusal such as "Adresse refusée." comes back as "!Adresse refusée.", a success as
        // compact JSON, so one string comparison covers both.
        return r ? r->dump() : "!" + r.error();
    }

    // Reads the vault's map directly, past the module; nullopt means the entry is absent, which
    // differs from an empty text.
    std::optional<std::string> secret(const std::string& nom) {
        auto it = coffre->secrets.find(nom);
        if (it == coffre->secrets.end()) return std::nullopt;
        return it->second;
    }

    fakes::DossierTemporaire dossier;
    // While it holds, the core's writer finds no room on the disk.
    std::shared_ptr<std::atomic<bool>> disque_plein = std::make_shared<std::atomic<bool>>(false);
    CleScellement cle{};
    execution::Runtime runtime{2, 2};
    // Time stands still unless a test moves it, so an expected date can be computed from
    // `maintenant_ms()` after the command.
    std::shared_ptr<execution::HorlogeManuelle> horloge = std::make_shared<execution::HorlogeManuelle>();
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    std::shared_ptr<ServicesEssai> systeme = std::make_shared<ServicesEssai>();
    std::shared_ptr<ServicesAvecCleLogicielle> services =
        std::make_shared<ServicesAvecCleLogicielle>(systeme, coffre);
    coeur::CoeurPartage coeur;
    EtatComptePartage compte;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
};

}  // namespace tarvenn::compte
