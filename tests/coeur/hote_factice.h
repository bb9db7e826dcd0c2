// A desktop host that records what the core asks of it: the snapshots (as JSON texts), messages,
// notifications and window requests, readable from the test thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "coeur/hote_bureau.h"

namespace tarvenn::coeur {

// Each override copies what it was given into the public fields through `ajouter`, which holds the
// mutex for the write and wakes waiters afterwards. The core may call from its own threads, so a
// test either takes `mutex` before reading a field or reads it inside the condition given to
// `attendre`. That condition already runs with the mutex held and must not lock it again.
class HoteFactice final : public HoteBureau {
  public:
    void diffuser_etat(const Instantane& instantane, std::string_view texte) override {
        ajouter([&] {
            // Both pushes happen under one lock, so the text and the snapshot at the same index
            // belong to the same call.
            etats.emplace_back(texte);
            instantanes.push_back(instantane);
        });
    }
    void diffuser_message(std::string_view texte) override {
        ajouter([&] { messages.emplace_back(texte); });
    }
    void afficher_notification(std::string_view titre, std::string_view texte) override {
        ajouter([&] { notifications.emplace_back(titre, texte); });
    }
    void ouvrir_navigateur(std::string_view url) override {
        ajouter([&] { liens.emplace_back(url); });
    }
    void montrer_application() override {
        ajouter([&] { ++montrees; });
    }
    void afficher_appel_entrant(std::string_view titre, std::string_view texte) override {
        ajouter([&] { appels_entrants.emplace_back(titre, texte); });
    }
    void retirer_notifications() override {
        ajouter([&] { ++retraits; });
    }

    // Waits until `condition` (evaluated under the host's lock) holds; false after `limite`.
    template <class F>
    bool attendre(F condition, std::chrono::milliseconds limite = std::chrono::seconds(5)) {
        std::unique_lock v(mutex);
        return changement.wait_for(v, limite, [&] { return condition(*this); });
    }

    std::mutex mutex;
    std::condition_variable changement;
    std::vector<std::string> etats;
    std::vector<Instantane> instantanes;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<std::pair<std::string, std::string>> appels_entrants;
    std::vector<std::string> liens;
    int montrees = 0;
    int retraits = 0;

  private:
    template <class F>
    void ajouter(F f) {
        {
            std::lock_guard v(mutex);
            f();
        }
        // Notified once the lock is released, so a woken test does not block at once on the mutex.
        changement.notify_all();
    }
};

}  // namespace tarvenn::coeur
