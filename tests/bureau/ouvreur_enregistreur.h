// An opener that records what it is asked to open or start, and a helper that runs one command through the
// dispatcher and waits (bounded) for its answer.
#pragma once

#include "bureau/ouvreur.h"
#include "cadre/porte_commandes.h"
#include "commandes/repartiteur.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace tarvenn {

// Stands in for the real opener: each request is stored under a lock and answered with a result
// the test sets beforehand, success by default. The helpers below drive a command through the
// dispatcher and turn its answer into text. A test that reads the lists while a command may still
// run must take verrou too.
class OuvreurEnregistreur final : public Ouvreur {
  public:
    std::mutex verrou;
    std::vector<std::string> ouvertes;
    std::vector<std::vector<std::string>> lances;
    std::expected<void, std::string> resultat_ouverture;
    std::expected<bool, std::string> resultat_lancement = true;

    std::expected<void, std::string> ouvrir(const std::string& adresse) override {
        std::lock_guard garde(verrou);
        ouvertes.push_back(adresse);
        return resultat_ouverture;
    }
    std::expected<bool, std::string> lancer(const std::vector<std::string>& arguments) override {
        std::lock_guard garde(verrou);
        lances.push_back(arguments);
        return resultat_lancement;
    }
};

inline cadre::ReponseCommande executer_commande(commandes::Repartiteur& repartiteur,
                                                const std::string& commande,
                                                commun::Json corps = commun::Json::object()) {
    // Shared with the callback, so an answer arriving after the 30 s limit still has a live
    // promise to fill.
    auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
    auto futur = promesse->get_future();
    auto repondue = std::make_shared<std::atomic<int>>(0);
    if (!repartiteur.traiter({"main", commande, std::move(corps)},
                             [promesse, repondue](cadre::ReponseCommande r) {
                                 // A second set_value would throw, so the counter lets the first
                                 // answer alone through.
                                 if (repondue->fetch_add(1) == 0) promesse->set_value(std::move(r));
                             }))
        return std::unexpected("commande inconnue : " + commande);
    if (futur.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return std::unexpected(std::string("pas de réponse"));
    return futur.get();
}

// The prefix keeps a refusal distinct from a JSON value with the same text.
inline std::string texte(const cadre::ReponseCommande& r) {
    return r ? r->dump() : "erreur: " + r.error();
}

}  // namespace tarvenn
