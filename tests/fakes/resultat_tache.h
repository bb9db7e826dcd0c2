// Test helpers to run a coroutine on a runtime and collect its result on the test thread.
// The wait is bounded so that a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <future>
#include <memory>
#include <string>

#include "execution/runtime.h"

namespace tarvenn::fakes {

template <class T>
std::future<std::expected<T, std::string>> lancer_futur(execution::Runtime& runtime, asio::awaitable<T> tache,
                                                        execution::AnnulationTache* annulation = nullptr) {
    auto promesse = std::make_shared<std::promise<std::expected<T, std::string>>>();
    auto futur = promesse->get_future();
    auto a = runtime.lancer(
        std::move(tache), [promesse](std::expected<T, std::string> r) { promesse->set_value(std::move(r)); });
    if (annulation != nullptr) *annulation = a;
    return futur;
}

inline constexpr std::chrono::seconds limite_attente_test{20};

template <class T>
bool pret(std::future<T>& futur) {
    return futur.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The task's result; fails the test if it does not come within a generous bound (`limite`, for a task that
// has a bound of its own beyond the usual one).
template <class T>
T obtenir(std::future<T>& futur, std::chrono::seconds limite = limite_attente_test) {
    if (futur.wait_for(limite) != std::future_status::ready) {
        // Waiting longer would hang the whole program: stop here, loudly.
        std::fprintf(stderr, "la tâche ne s'est pas terminée dans le délai du test\n");
        std::abort();
    }
    return futur.get();
}

}  // namespace tarvenn::fakes
