// The asynchronous runtime: an Asio io_context run by a few worker threads for coroutines, and a blocking
// pool. Tasks never let an exception escape: a caught exception ends the task with the text "tâche
// interrompue".
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tarvenn::execution {

inline constexpr const char* texte_tache_interrompue = "tâche interrompue";

// Awaits `tache`; an exception it lets out becomes the error "tâche interrompue".
template <class T>
asio::awaitable<std::expected<T, std::string>> proteger(asio::awaitable<T> tache) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(tache);
            co_return std::expected<void, std::string>{};
        } else {
            co_return co_await std::move(tache);
        }
    } catch (...) {
        co_return std::unexpected(std::string(texte_tache_interrompue));
    }
}

// Cancels a running task through Asio cancellation (terminal). Safe from any thread and after the task ended,
// as long as the runtime lives.
class AnnulationTache {
  public:
    AnnulationTache() = default;
    void annuler() const;

  private:
    friend class Runtime;
    AnnulationTache(asio::strand<asio::io_context::executor_type> brin,
                    std::shared_ptr<asio::cancellation_signal> signal)
        : brin_(std::move(brin)), signal_(std::move(signal)) {}
    std::optional<asio::strand<asio::io_context::executor_type>> brin_;
    std::shared_ptr<asio::cancellation_signal> signal_;
};

// Objects whose waits run on a runtime (clocks, signals, the HTTP engine) must be destroyed before it.
class Runtime {
  public:
    explicit Runtime(std::size_t fils_async = 2, std::size_t fils_bloquants = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& contexte() { return contexte_; }
    asio::thread_pool& pool_bloquant() { return pool_; }

    // A new strand of the io_context: the steps of one task never run at the same time.
    asio::strand<asio::io_context::executor_type> nouveau_brin() { return asio::make_strand(contexte_); }

    // Cancels every task still running (terminal cancellation), gives them a short while to end, then stops
    // the workers and the blocking pool, waiting for them. A task still suspended after that is dropped with
    // the io_context. Tasks launched once it has begun are cancelled at once. Idempotent; never call it from
    // one of the runtime's own threads.
    void arreter();

    // Starts `tache` on a strand of its own. `fin`, if given, receives its result, or "tâche interrompue".
    template <class T>
    AnnulationTache lancer(
        asio::awaitable<T> tache,
        std::type_identity_t<std::move_only_function<void(std::expected<T, std::string>)>> fin = {}) {
        auto brin = nouveau_brin();
        auto signal = std::make_shared<asio::cancellation_signal>();
        const uint64_t numero = suivre(brin, signal);
        asio::co_spawn(
            brin, executer_tache(std::move(tache), std::move(fin)),
            asio::bind_cancellation_slot(signal->slot(), [this, signal, numero](std::exception_ptr) {
                signal->slot().clear();
                oublier(numero);
            }));
        AnnulationTache annulation(brin, signal);
        if (arret_commence()) annulation.annuler();
        return annulation;
    }

    // Runs `f` on the blocking pool and resumes the calling coroutine on its own executor with the result. An
    // exception from `f` is rethrown in the coroutine. Not cancellable: `f` always runs to its end.
    template <class F>
    asio::awaitable<std::invoke_result_t<F&>> bloquant(F f) {
        using R = std::invoke_result_t<F&>;
        using Valeur = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        std::optional<Valeur> resultat;
        std::exception_ptr erreur;
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [&](auto gestionnaire) {
                auto executeur = asio::get_associated_executor(gestionnaire);
                asio::post(pool_, [&, executeur, g = std::move(gestionnaire)]() mutable {
                    try {
                        if constexpr (std::is_void_v<R>) {
                            f();
                            resultat.emplace();
                        } else {
                            resultat.emplace(f());
                        }
                    } catch (...) {
                        erreur = std::current_exception();
                    }
                    asio::post(executeur, std::move(g));
                });
            },
            asio::use_awaitable);
        if (erreur) std::rethrow_exception(erreur);
        if constexpr (!std::is_void_v<R>) co_return std::move(*resultat);
    }

  private:
    using Brin = asio::strand<asio::io_context::executor_type>;

    // The tasks launched and not yet ended, so that stopping can cancel them: a task suspended on a wait that
    // the runtime does not own (a wake-up signal, say) would otherwise keep its frame, and everything the
    // frame holds, alive after the runtime is gone.
    uint64_t suivre(const Brin& brin, std::shared_ptr<asio::cancellation_signal> signal);
    void oublier(uint64_t numero);
    bool arret_commence();
    void annuler_taches(std::chrono::milliseconds delai);

    template <class T>
    static asio::awaitable<void> executer_tache(
        asio::awaitable<T> tache, std::move_only_function<void(std::expected<T, std::string>)> fin) {
        auto resultat = co_await proteger(std::move(tache));
        if (!fin) co_return;
        try {
            fin(std::move(resultat));
        } catch (...) {
            // The caller's own completion failed: nothing left to report it to.
        }
    }

    // Declared before the io_context: handlers it destroys at its own end must find these alive.
    std::mutex suivi_;
    std::condition_variable tache_finie_;
    std::map<uint64_t, AnnulationTache> taches_;
    uint64_t prochain_numero_ = 0;
    bool arret_commence_ = false;

    asio::io_context contexte_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> garde_;
    std::vector<std::thread> fils_;
    asio::thread_pool pool_;
    bool arrete_ = false;
};

}  // namespace tarvenn::execution
