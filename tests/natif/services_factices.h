// A scripted stand-in for the native services, and a helper that sends one command through the dispatcher and
// waits (bounded) for its answer.
#pragma once

#include "commandes/repartiteur.h"
#include "natif/services_natifs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>

namespace tarvenn::natif {

// Replaces the native services with scripted results and lets a test call a command as if it were
// synchronous. ServicesFactices answers from its public fields at the time of each call and
// records the arguments of confirmations, contact accesses and position requests. envoyer turns
// the dispatcher's callback into a future, reponse bounds the wait on it, and texte flattens the
// answer into a string to compare.
class ServicesFactices final : public ServicesNatifs {
  public:
    std::expected<EtatBiometrie, std::string> etat = EtatBiometrie{"aucun", false, true};
    std::expected<ResultatBiometrie, std::string> resultat = ResultatBiometrie{true, std::nullopt};
    // Makes the two biometric methods and obtenir_position throw; the other methods ignore it.
    bool lever_exception = false;
    // Held while a call is recorded and its scripted result copied. The fields themselves are
    // public, so a test that reads or changes them does so without this lock unless it takes it.
    std::mutex verrou;
    std::vector<std::string> raisons;  // the prompt text of each confirmation, in order
    std::expected<AccesContacts, std::string> acces = AccesContacts{"accordee", {}};
    std::vector<ModeContacts> modes;  // the mode of each address-book access, in order
    std::expected<Position, std::string> position = Position{48.85, 2.35, 12.5};
    std::vector<bool> demandes;  // `demander` of each position request, in order

    std::expected<EtatBiometrie, std::string> etat_biometrie() override {
        if (lever_exception) throw std::runtime_error("panne");
        return etat;
    }
    std::expected<ResultatBiometrie, std::string> confirmer_biometrie(std::string_view raison) override {
        // Thrown before anything is recorded, so such a call leaves no entry in raisons.
        if (lever_exception) throw std::runtime_error("panne");
        std::lock_guard garde(verrou);
        raisons.emplace_back(raison);
        return resultat;
    }
    // Empty braces build a successful result with a default value, not an error.
    std::expected<CleAppareilCreee, std::string> creer_cle_appareil() override { return {}; }
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> etat_cle_appareil() override {
        // This is a success holding an empty optional: there is no key, and nothing failed.
        return std::nullopt;
    }
    std::expected<std::vector<std::uint8_t>, std::string> signer_avec_cle_appareil(
        const std::vector<std::uint8_t>&, std::string_view) override {
        return {};
    }
    std::expected<void, std::string> effacer_cle_appareil() override { return {}; }
    std::expected<AccesContacts, std::string> acceder_contacts(ModeContacts mode) override {
        std::lock_guard garde(verrou);
        modes.push_back(mode);
        return acces;
    }
    std::expected<Position, std::string> obtenir_position(bool demander) override {
        if (lever_exception) throw std::runtime_error("panne");
        std::lock_guard garde(verrou);
        demandes.push_back(demander);
        return position;
    }
    std::expected<FichierEnregistre, std::string> ecrire_dans_telechargements(
        std::string_view, const std::vector<std::uint8_t>&) override {
        return {};
    }
    std::expected<void, std::string> verifier_telechargements() override { return {}; }
};

// Sends the command and returns the future of its single answer.
inline std::future<cadre::ReponseCommande> envoyer(commandes::Repartiteur& repartiteur,
                                                   const std::string& commande,
                                                   commun::Json corps = commun::Json::object()) {
    // The callback may run after this function has returned, so it shares ownership of the promise
    // and the counter.
    auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
    auto futur = promesse->get_future();
    auto repondue = std::make_shared<std::atomic<int>>(0);
    const bool connue = repartiteur.traiter({"main", commande, std::move(corps)},
                                            [promesse, repondue](cadre::ReponseCommande r) {
                                                // Setting a promise twice throws, so only the first
                                                // answer is kept and later ones are dropped. The
                                                // atomic counter holds even if answers come from
                                                // different threads.
                                                if (repondue->fetch_add(1) == 0)
                                                    promesse->set_value(std::move(r));
                                            });
    // An unknown command marks the test as failed but still returns the future.
    EXPECT_TRUE(connue) << commande;
    return futur;
}

// The answer, failing the test (instead of hanging it) when none comes within 20 s.
inline cadre::ReponseCommande reponse(std::future<cadre::ReponseCommande>& futur) {
    if (futur.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return std::unexpected(std::string("pas de réponse"));
    // get empties the future, so each future can be read only once.
    return futur.get();
}

// A success becomes compact JSON, so a null result reads "null"; a failure gets the "erreur: "
// prefix.
inline std::string texte(const cadre::ReponseCommande& r) {
    return r ? r->dump() : "erreur: " + r.error();
}

}  // namespace tarvenn::natif
