/*
 * Opens a connection to the sound server on a loop thread of its own and turns the library's
 * asynchronous calls into waits with a time limit. Callbacks do little more than signal; the
 * waiting thread, which holds the loop's lock, then reads the state again and decides. Opening
 * creates the loop and the context, starts the thread, connects and waits for the ready state, and
 * the destructor also copes with an object left half built. The waits for operations go through
 * attendre, then release the operations they were given.
 */
#include "audio/connexion_pulse.h"

#include <algorithm>

#include "journal/journal.h"

namespace tarvenn::audio {
namespace {

// Lives on the stack of attendre. The loop thread writes the flag and the waiting thread reads it,
// both under the loop's lock, so a plain bool is enough.
struct Expiration {
    ConnexionPulse* connexion;
    bool expiree = false;
};

// The flag is set before the signal because the woken thread tests it next; without the signal,
// attendre could sleep past its limit.
void sur_expiration(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* donnees) {
    auto* e = static_cast<Expiration*>(donnees);
    e->expiree = true;
    ConnexionPulse::signaler(e->connexion);
}

void sur_etat_contexte(pa_context*, void* donnees) {
    ConnexionPulse::signaler(donnees);
}

}  // namespace

void ConnexionPulse::signaler(void* donnees) {
    const auto* c = static_cast<ConnexionPulse*>(donnees);
    // The 0 means that the signal does not wait for the woken thread to acknowledge it, so a
    // callback returns to the loop at once.
    c->pa_.threaded_mainloop_signal(c->boucle_, 0);
}

std::expected<std::unique_ptr<ConnexionPulse>, int> ConnexionPulse::ouvrir(
    const std::optional<std::string>& serveur, std::chrono::milliseconds limite) {
    return ouvrir(fonctions_pulse(), serveur, limite);
}

std::expected<std::unique_ptr<ConnexionPulse>, int> ConnexionPulse::ouvrir(
    const std::expected<FonctionsPulse, std::string>& pulse, const std::optional<std::string>& serveur,
    std::chrono::milliseconds limite) {
    // Without the client library there is no server to reach: the same failure as with no server running.
    if (!pulse) {
        journal("tarvenn_phone_lib::audio")->info("serveur son injoignable : {}", pulse.error());
        return std::unexpected(PA_ERR_CONNECTIONREFUSED);
    }
    const FonctionsPulse& pa = *pulse;
    // From here on, an early return destroys this object, whose destructor looks at which pointers
    // are set and whether the thread started.
    std::unique_ptr<ConnexionPulse> c(new ConnexionPulse(pa));
    c->boucle_ = pa.threaded_mainloop_new();
    if (c->boucle_ == nullptr) return std::unexpected(PA_ERR_INTERNAL);
    c->contexte_ = pa.context_new(pa.threaded_mainloop_get_api(c->boucle_), "Tarvenn Phone");
    if (c->contexte_ == nullptr) return std::unexpected(PA_ERR_INTERNAL);
    pa.context_set_state_callback(c->contexte_, sur_etat_contexte, c.get());
    if (pa.threaded_mainloop_start(c->boucle_) < 0) return std::unexpected(PA_ERR_INTERNAL);
    c->demarree_ = true;

    // Declared after `c`, so it is released first on an early return: the destructor stops the
    // loop, which would deadlock if this thread still held the lock.
    Verrou verrou(*c);
    if (pa.context_connect(c->contexte_, serveur ? serveur->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
        return std::unexpected(c->erreur());
    // A failed or terminated context also ends the wait, so a refusal does not use up the whole
    // limit; the state read afterwards tells it from success.
    const bool fini = c->attendre(
        [&] {
            const auto etat = pa.context_get_state(c->contexte_);
            return !PA_CONTEXT_IS_GOOD(etat) || etat == PA_CONTEXT_READY;
        },
        limite);
    if (!fini) return std::unexpected(PA_ERR_TIMEOUT);
    if (pa.context_get_state(c->contexte_) != PA_CONTEXT_READY) return std::unexpected(c->erreur());
    return c;
}

ConnexionPulse::~ConnexionPulse() {
    if (contexte_ != nullptr) {
        if (demarree_) pa_.threaded_mainloop_lock(boucle_);
        // Removed before the disconnection, which changes the state and would otherwise call back
        // into an object being destroyed.
        pa_.context_set_state_callback(contexte_, nullptr, nullptr);
        pa_.context_disconnect(contexte_);
        pa_.context_unref(contexte_);
        if (demarree_) pa_.threaded_mainloop_unlock(boucle_);
    }
    if (boucle_ != nullptr) {
        if (demarree_) pa_.threaded_mainloop_stop(boucle_);
        pa_.threaded_mainloop_free(boucle_);
    }
}

bool ConnexionPulse::perdue() const {
    Verrou verrou(*this);
    return pa_.context_get_state(contexte_) != PA_CONTEXT_READY;
}

int ConnexionPulse::erreur() const {
    // Called after a failure, so a context that has no error recorded still gives a non-zero code.
    const int e = pa_.context_errno(contexte_);
    return e == 0 ? PA_ERR_UNKNOWN : e;
}

bool ConnexionPulse::attendre(const std::function<bool()>& fini, std::chrono::milliseconds limite) {
    if (fini()) return true;
    Expiration expiration{this};
    // The clock counts in microseconds: a limit of 5000 ms becomes 5000000, added to the present
    // time to make the deadline.
    const auto microsecondes = static_cast<pa_usec_t>(limite.count()) * 1000;
    pa_time_event* minuterie =
        pa_.context_rttime_new(contexte_, pa_.rtclock_now() + microsecondes, sur_expiration, &expiration);
    bool resultat = false;
    while (true) {
        // Tested before the expiry flag, so a result that arrives together with the deadline still
        // counts as success.
        if (fini()) {
            resultat = true;
            break;
        }
        // Without a timer nothing would bound the sleep, so the wait is given up at once.
        if (expiration.expiree || minuterie == nullptr) break;
        pa_.threaded_mainloop_wait(boucle_);
    }
    // The timer points at `expiration` on this stack, so it has to go before the method returns.
    if (minuterie != nullptr) pa_.threaded_mainloop_get_api(boucle_)->time_free(minuterie);
    return resultat;
}

bool ConnexionPulse::attendre_operation(pa_operation* operation, std::chrono::milliseconds limite) {
    return attendre_operations({operation}, limite);
}

bool ConnexionPulse::attendre_operations(const std::vector<pa_operation*>& operations,
                                         std::chrono::milliseconds limite) {
    bool toutes = true;
    for (auto* operation : operations)
        if (operation == nullptr)
            toutes = false;
        else
            pa_.operation_set_state_callback(
                operation, [](pa_operation*, void* donnees) { ConnexionPulse::signaler(donnees); }, this);
    // The result is not needed: the loop below reads each operation's final state. With one null
    // operation and two done, both are released and the answer is false.
    attendre(
        [&] {
            return std::ranges::none_of(operations, [&](pa_operation* o) {
                return o != nullptr && pa_.operation_get_state(o) == PA_OPERATION_RUNNING;
            });
        },
        limite);
    for (auto* operation : operations) {
        if (operation == nullptr) continue;
        // Cancelled, an operation never calls back into what its caller is about to release.
        if (pa_.operation_get_state(operation) == PA_OPERATION_RUNNING) pa_.operation_cancel(operation);
        pa_.operation_set_state_callback(operation, nullptr, nullptr);
        toutes = toutes && pa_.operation_get_state(operation) == PA_OPERATION_DONE;
        pa_.operation_unref(operation);
    }
    return toutes;
}

}  // namespace tarvenn::audio
