/*
 * Carries one result from an answering end to a receiving end through a state that both share. The
 * answer is stored under the mutex, then announced twice: by the condition variable for a blocked
 * thread and by the signal for a coroutine. An answering end that is destroyed or overwritten
 * while still pending answers with a failure, so the receiver is not left waiting.
 */
#include "moteur/reponse_moteur.h"

#include <condition_variable>
#include <mutex>

#include "execution/signaux.h"

namespace tarvenn::moteur {

namespace detail {
struct EtatReponse {
    std::mutex mutex;
    std::condition_variable changement;
    std::optional<ResultatCommande> resultat;
    execution::SignalUnique arrivee;
};
}  // namespace detail

std::pair<EnvoiReponse, ReceptionReponse> creer_reponse() {
    auto etat = std::make_shared<detail::EtatReponse>();
    return {EnvoiReponse(etat), ReceptionReponse(etat)};
}

namespace {

// Holds the shared state itself: the receiving end may be a temporary gone before the coroutine first runs.
asio::awaitable<ResultatCommande> attendre_etat(std::shared_ptr<detail::EtatReponse> etat) {
    auto lire = [&]() -> std::optional<ResultatCommande> {
        std::lock_guard verrou(etat->mutex);
        return etat->resultat;
    };
    // An answer already stored skips the wait. The second read covers a wait that ends with no
    // result.
    if (!lire()) co_await etat->arrivee.attendre();
    if (auto r = lire()) co_return *r;
    co_return std::unexpected(std::string(texte_moteur_arrete));
}

asio::awaitable<ResultatCommande> arrete_aussitot() {
    co_return std::unexpected(std::string(texte_moteur_arrete));
}

}  // namespace

asio::awaitable<ResultatCommande> ReceptionReponse::attendre() const {
    if (!etat_) return arrete_aussitot();
    return attendre_etat(etat_);
}

std::optional<ResultatCommande> ReceptionReponse::attendre_pour(std::chrono::milliseconds limite) const {
    // A handle without state gives the stopped failure at once; an empty optional is kept for a
    // wait that ran out.
    if (!etat_) return ResultatCommande(std::unexpected(std::string(texte_moteur_arrete)));
    std::unique_lock verrou(etat_->mutex);
    etat_->changement.wait_for(verrou, limite, [&] { return etat_->resultat.has_value(); });
    return etat_->resultat;
}

std::optional<ResultatCommande> ReceptionReponse::resultat() const {
    if (!etat_) return std::nullopt;
    std::lock_guard verrou(etat_->mutex);
    return etat_->resultat;
}

EnvoiReponse& EnvoiReponse::operator=(EnvoiReponse&& autre) noexcept {
    if (this != &autre) {
        // The request held so far is answered before its state is replaced, or its receiver would
        // lose its only sender.
        if (etat_) repondre(std::unexpected(std::string(texte_moteur_arrete)));
        etat_ = std::move(autre.etat_);
    }
    return *this;
}

EnvoiReponse::~EnvoiReponse() {
    if (etat_) repondre(std::unexpected(std::string(texte_moteur_arrete)));
}

void EnvoiReponse::repondre(ResultatCommande resultat) {
    if (!etat_) return;
    {
        // The result is stored before either wake-up, so a woken reader finds it; the lock is
        // released first so that reader can take it.
        std::lock_guard verrou(etat_->mutex);
        if (etat_->resultat) return;
        etat_->resultat = std::move(resultat);
    }
    etat_->changement.notify_all();
    etat_->arrivee.declencher();
    // Dropping the state makes later calls, the destructor's included, do nothing.
    etat_.reset();
}

}  // namespace tarvenn::moteur
