// The engine interface over a running engine process and its control connection: commands go through the
// control client's queue; stopping asks "quit" and kills the process after its delay, never twice.
#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "moteur/moteur_sip.h"
#include "moteur/processus_moteur.h"

namespace tarvenn::moteur {

// Shared guard of the engine's process: the handle is taken out once, by the first stop.
struct GardeProcessus {
    std::mutex mutex;
    std::optional<ProcessusMoteur> processus;
    // The wait status of the process once a stop reaped it (for supervision and tests).
    std::optional<int> statut_final;
};

class MoteurBaresip final : public MoteurSip {
  public:
    // `runtime`: the executor of the asynchronous runtime; a stop made on one of its threads waits for the
    // process in a task there, a stop made elsewhere kills the process at once.
    MoteurBaresip(EmetteurCommandes commandes, std::optional<ProcessusMoteur> processus,
                  std::optional<asio::io_context::executor_type> runtime);
    ~MoteurBaresip() override;
    MoteurBaresip(const MoteurBaresip&) = delete;
    MoteurBaresip& operator=(const MoteurBaresip&) = delete;

    ReceptionReponse envoyer_commande(const CommandeMoteur& commande) override;
    void arreter_moteur() override;
    void arreter_moteur_avant(std::chrono::nanoseconds delai) override;
    bool refaire_connexions(const std::optional<std::string>&) override { return true; }
    bool garder_appel_qui_sonne(const std::optional<std::string>&) override { return false; }
    bool sonder_flux_sip(std::string_view, std::string_view) override { return false; }
    int etat_sonde_reseau() override { return 0; }
    bool reinscrire_connexions_neuves(const std::optional<std::string>&) override { return false; }

    const std::shared_ptr<GardeProcessus>& garde() const { return garde_; }

  private:
    // Queues "quit" (nobody waits for its answer) and takes the process handle out.
    std::optional<ProcessusMoteur> demander_quitter();

    EmetteurCommandes commandes_;
    std::shared_ptr<GardeProcessus> garde_;
    std::optional<asio::io_context::executor_type> runtime_;
};

}  // namespace tarvenn::moteur
