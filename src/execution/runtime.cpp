#include "execution/runtime.h"

#include <algorithm>
#include <asio/dispatch.hpp>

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

void Runtime::arreter() {
    if (arrete_) return;
    arrete_ = true;
    garde_.reset();
    contexte_.stop();
    for (auto& f : fils_)
        f.join();
    fils_.clear();
    pool_.stop();
    pool_.join();
}

}  // namespace tarvenn::execution
