#include "execution/runtime.h"

#include <algorithm>
#include <asio/dispatch.hpp>
#include <vector>

namespace tarvenn::execution {

void AnnulationTache::annuler() const {
    if (!brin_ || !signal_) return;
    asio::dispatch(*brin_, [signal = signal_] { signal->emit(asio::cancellation_type::terminal); });
}

Runtime::Runtime(std::size_t fils_async, std::size_t fils_bloquants)
    : contexte_(static_cast<int>(std::max<std::size_t>(fils_async, 1))),
      garde_(asio::make_work_guard(contexte_)),
      pool_(std::max<std::size_t>(fils_bloquants, 1)) {
    const std::size_t n = std::max<std::size_t>(fils_async, 1);
    fils_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        fils_.emplace_back([this] {
            for (;;) {
                try {
                    contexte_.run();
                    return;
                } catch (...) {
                    // A handler outside any task threw; the worker keeps serving.
                }
            }
        });
    }
}

Runtime::~Runtime() {
    arreter();
}

uint64_t Runtime::suivre(const Brin& brin, std::shared_ptr<asio::cancellation_signal> signal) {
    std::lock_guard verrou(suivi_);
    const uint64_t numero = ++prochain_numero_;
    taches_.emplace(numero, AnnulationTache(brin, std::move(signal)));
    return numero;
}

void Runtime::oublier(uint64_t numero) {
    {
        std::lock_guard verrou(suivi_);
        taches_.erase(numero);
    }
    tache_finie_.notify_all();
}

bool Runtime::arret_commence() {
    std::lock_guard verrou(suivi_);
    return arret_commence_;
}

void Runtime::annuler_taches(std::chrono::milliseconds delai) {
    using namespace std::chrono_literals;
    const auto limite = std::chrono::steady_clock::now() + delai;
    std::unique_lock verrou(suivi_);
    arret_commence_ = true;
    while (!taches_.empty()) {
        // Cancelled again on each round: a task whose coroutine had not yet started when it was first
        // cancelled did not see that cancellation.
        std::vector<AnnulationTache> a_annuler;
        a_annuler.reserve(taches_.size());
        for (const auto& [numero, annulation] : taches_)
            a_annuler.push_back(annulation);
        verrou.unlock();
        for (const auto& annulation : a_annuler)
            annulation.annuler();
        verrou.lock();
        const auto maintenant = std::chrono::steady_clock::now();
        if (maintenant >= limite) return;
        tache_finie_.wait_until(verrou, std::min(limite, maintenant + 50ms), [&] { return taches_.empty(); });
    }
}

void Runtime::arreter() {
    if (arrete_) return;
    arrete_ = true;
    // A task waiting on the blocking pool sees its cancellation only when the blocking call returns: the
    // delay bounds how long an exit waits for it.
    annuler_taches(std::chrono::seconds(3));
    garde_.reset();
    contexte_.stop();
    for (auto& f : fils_)
        f.join();
    fils_.clear();
    pool_.stop();
    pool_.join();
}

}  // namespace tarvenn::execution
