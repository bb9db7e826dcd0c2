/*
 * Runs a callback once after a delay, unless its handle is dropped first. Each source makes a
 * shared arming record, held both by the returned handle and by a watcher, which is a detached
 * thread or a coroutine sleeping on the given clock. Expiry and disarming meet on the record's
 * mutex, so whichever takes it first decides whether the callback runs.
 */
#include "natif/echeances.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarvenn::natif {
namespace {

// Shared by a deadline and its watcher: the callback runs under the lock, and only while still armed.
struct Armement {
    std::mutex verrou;
    std::condition_variable changement;
    bool desarme = false;
    std::function<void()> expirer;

    // Holding the mutex during the callback makes a concurrent desarmer() wait until it has
    // finished. The mutex is not recursive, so the callback must not drop its own deadline.
    void expirer_si_arme() {
        std::lock_guard garde(verrou);
        if (desarme) return;
        desarme = true;
        if (expirer) expirer();
    }
    void desarmer() {
        std::lock_guard garde(verrou);
        desarme = true;
        changement.notify_all();
    }
};

class EcheanceSysteme final : public Echeance {
  public:
    explicit EcheanceSysteme(std::shared_ptr<Armement> a) : armement_(std::move(a)) {}
    ~EcheanceSysteme() override { armement_->desarmer(); }

  private:
    std::shared_ptr<Armement> armement_;
};

class SourceSysteme final : public SourceEcheances {
  public:
    std::unique_ptr<Echeance> programmer(std::chrono::milliseconds duree,
                                         std::function<void()> expirer) override {
        auto a = std::make_shared<Armement>();
        a->expirer = std::move(expirer);
        // steady_clock is CLOCK_MONOTONIC on Linux: it does not count time spent suspended.
        const auto fin = std::chrono::steady_clock::now() + duree;
        // The thread owns a reference to the record, so it may outlive the handle; a disarm wakes
        // it early.
        std::thread([a, fin] {
            std::unique_lock verrou(a->verrou);
            // True means disarmed, false that the time has passed; a zero or negative duration
            // expires at once.
            if (a->changement.wait_until(verrou, fin, [&] { return a->desarme; })) return;
            // expirer_si_arme() locks the same mutex, so it is released here; a disarm slipping in
            // between is caught by the check made there.
            verrou.unlock();
            a->expirer_si_arme();
        }).detach();
        return std::make_unique<EcheanceSysteme>(std::move(a));
    }
};

class EcheanceHorloge final : public Echeance {
  public:
    EcheanceHorloge(std::shared_ptr<Armement> a, asio::strand<asio::any_io_executor> brin,
                    std::shared_ptr<asio::cancellation_signal> signal)
        : armement_(std::move(a)), brin_(std::move(brin)), signal_(std::move(signal)) {}
    ~EcheanceHorloge() override {
        armement_->desarmer();
        // Wake the sleeper so that it leaves the clock's list at once.
        asio::post(brin_, [s = signal_] { s->emit(asio::cancellation_type::terminal); });
    }

  private:
    std::shared_ptr<Armement> armement_;
    asio::strand<asio::any_io_executor> brin_;
    std::shared_ptr<asio::cancellation_signal> signal_;
};

class SourceHorloge final : public SourceEcheances {
  public:
    SourceHorloge(execution::Horloge& horloge, asio::any_io_executor executeur)
        : horloge_(horloge), executeur_(std::move(executeur)) {}

    std::unique_ptr<Echeance> programmer(std::chrono::milliseconds duree,
                                         std::function<void()> expirer) override {
        auto a = std::make_shared<Armement>();
        a->expirer = std::move(expirer);
        auto brin = asio::make_strand(executeur_);
        auto signal = std::make_shared<asio::cancellation_signal>();
        // Captures nothing: the duration and the record are parameters, copied into the coroutine
        // frame, which outlives this lambda object.
        auto attente = [](execution::Horloge& h, std::chrono::milliseconds d,
                          std::shared_ptr<Armement> arm) -> asio::awaitable<void> {
            if (co_await h.dormir(d) == execution::FinAttente::terminee) arm->expirer_si_arme();
        };
        // The coroutine and the emission share one strand, because a cancellation signal is not
        // thread-safe. The completion handler holds the signal so that its slot stays valid until
        // the coroutine ends.
        asio::co_spawn(brin, attente(horloge_, duree, a),
                       asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
        return std::make_unique<EcheanceHorloge>(std::move(a), std::move(brin), std::move(signal));
    }

  private:
    execution::Horloge& horloge_;
    asio::any_io_executor executeur_;
};

}  // namespace

std::shared_ptr<SourceEcheances> echeances_systeme() {
    return std::make_shared<SourceSysteme>();
}

std::shared_ptr<SourceEcheances> echeances_sur_horloge(execution::Horloge& horloge,
                                                       asio::any_io_executor executeur) {
    return std::make_shared<SourceHorloge>(horloge, std::move(executeur));
}

}  // namespace tarvenn::natif
