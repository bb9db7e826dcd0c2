#include "moteur/moteur_baresip.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <thread>

namespace tarvenn::moteur {

namespace {

constexpr std::chrono::milliseconds pas_attente{20};
constexpr std::chrono::seconds delai_arret{1};

void noter_fin(GardeProcessus& garde, ProcessusMoteur& processus) {
    std::lock_guard verrou(garde.mutex);
    garde.statut_final = processus.statut();
}

// Waits up to 1 s for the process to end, kills it if it has not, then waits for it and releases it.
asio::awaitable<void> attendre_fin_moteur(ProcessusMoteur processus, std::shared_ptr<GardeProcessus> garde) {
    asio::steady_timer minuterie(co_await asio::this_coro::executor);
    auto limite = std::chrono::steady_clock::now() + delai_arret;
    while (processus.a_termine() == std::optional<bool>(false)) {
        if (std::chrono::steady_clock::now() >= limite) {
            processus.tuer();
            while (processus.a_termine() == std::optional<bool>(false)) {
                minuterie.expires_after(pas_attente);
                co_await minuterie.async_wait(asio::use_awaitable);
            }
            break;
        }
        minuterie.expires_after(pas_attente);
        co_await minuterie.async_wait(asio::use_awaitable);
    }
    noter_fin(*garde, processus);
}

}  // namespace

MoteurBaresip::MoteurBaresip(EmetteurCommandes commandes, std::optional<ProcessusMoteur> processus,
                             std::optional<asio::io_context::executor_type> runtime)
    : commandes_(std::move(commandes)),
      garde_(std::make_shared<GardeProcessus>()),
      runtime_(std::move(runtime)) {
    garde_->processus = std::move(processus);
}

MoteurBaresip::~MoteurBaresip() {
    arreter_moteur();
    commandes_.liberer();
}

ReceptionReponse MoteurBaresip::envoyer_commande(const CommandeMoteur& commande) {
    return encoder_commande(commandes_, commande);
}

std::optional<ProcessusMoteur> MoteurBaresip::demander_quitter() {
    (void)envoyer_lot(commandes_, commandes_quitter());
    std::lock_guard verrou(garde_->mutex);
    return std::exchange(garde_->processus, std::nullopt);
}

void MoteurBaresip::arreter_moteur() {
    // The engine gets its second to end by itself: killed at once, it would leave what it set up outside (the
    // sound server's modules of the calls) until its next start. On the runtime the wait is a task; anywhere
    // else (a release, the program's exit) it is made here.
    if (!runtime_ || !runtime_->running_in_this_thread()) {
        arreter_moteur_avant(delai_arret);
        return;
    }
    auto processus = demander_quitter();
    if (!processus) return;
    asio::co_spawn(*runtime_, attendre_fin_moteur(std::move(*processus), garde_), asio::detached);
}

void MoteurBaresip::arreter_moteur_avant(std::chrono::nanoseconds delai) {
    auto processus = demander_quitter();
    if (!processus) return;
    auto limite = std::chrono::steady_clock::now() + delai;
    bool fini = false;
    while (std::chrono::steady_clock::now() < limite) {
        auto etat = processus->a_termine();
        if (etat != std::optional<bool>(false)) {
            fini = true;
            break;
        }
        std::this_thread::sleep_for(pas_attente);
    }
    if (!fini && processus->a_termine() == std::optional<bool>(false)) {
        processus->tuer();
        auto limite_mort = std::chrono::steady_clock::now() + delai_arret;
        while (processus->a_termine() == std::optional<bool>(false) &&
               std::chrono::steady_clock::now() < limite_mort) {
            std::this_thread::sleep_for(pas_attente);
        }
    }
    processus->recolter();
    noter_fin(*garde_, *processus);
}

}  // namespace tarvenn::moteur
