// Requests to the sound server over one connection, sent together and awaited together: each request's
// answer is handed to what the caller gave (an entry of a list, the server's information, a success flag, a
// module's index), and one wait covers them all (the server answers them in turn: one round trip). The loop's
// lock is held from the first request to the end of the wait, so that the answers are read only there.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/connexion_pulse.h"

namespace tarvenn::audio {

class RequetesPulse {
  public:
    explicit RequetesPulse(ConnexionPulse& connexion) : connexion_(connexion), verrou_(connexion) {}
    // Requests still unanswered are cancelled: nothing calls back into what they held.
    ~RequetesPulse() { attendre(std::chrono::milliseconds(0)); }
    RequetesPulse(const RequetesPulse&) = delete;
    RequetesPulse& operator=(const RequetesPulse&) = delete;

    const FonctionsPulse& pa() const { return connexion_.pa(); }
    pa_context* contexte() const { return connexion_.contexte(); }

    // The callback type of a list of `Info` (sinks, sources, streams, modules).
    template <class Info>
    using RappelListe = void (*)(pa_context*, const Info*, int, void*);

    // A list: `chaque` for each entry. `liste` is the library's function (`pa().context_get_..._list`).
    template <class Info>
    void lister(pa_operation* (*liste)(pa_context*, RappelListe<Info>, void*),
                std::function<void(const Info&)> chaque) {
        lister<Info>([&](RappelListe<Info> rappel, void* d) { return liste(contexte(), rappel, d); },
                     std::move(chaque));
    }
    // The same for a request that needs more than the context (an object by name or index): `envoyer` sends
    // it with the callback and its data.
    template <class Info>
    void lister(const std::function<pa_operation*(RappelListe<Info>, void*)>& envoyer,
                std::function<void(const Info&)> chaque) {
        auto* f = garder(std::move(chaque));
        ajouter(envoyer(
            [](pa_context*, const Info* info, int fin, void* d) {
                if (fin == 0 && info != nullptr) (*static_cast<std::function<void(const Info&)>*>(d))(*info);
            },
            f));
    }

    // The server's information (its name, its default devices).
    void serveur(std::function<void(const pa_server_info&)> lu);

    // A request answered by success or failure (a move, a mute, an unload): the flag, valid once `attendre`
    // returned, true only when the server said so.
    const bool& reussir(const std::function<pa_operation*(pa_context_success_cb_t, void*)>& envoyer);

    // The loading of a module: its index once `attendre` returned, none when the server refused it.
    const std::optional<uint32_t>& charger(const std::string& module, const std::string& arguments);

    // Waits for every request sent since the last wait: true when each was answered within `limite`.
    bool attendre(std::chrono::milliseconds limite);

  private:
    template <class T>
    T* garder(T valeur) {
        auto p = std::make_shared<T>(std::move(valeur));
        T* brut = p.get();
        gardes_.push_back(std::move(p));
        return brut;
    }
    void ajouter(pa_operation* operation);

    ConnexionPulse& connexion_;
    ConnexionPulse::Verrou verrou_;
    std::vector<pa_operation*> operations_;
    bool refusee_ = false;
    // What the answers write into, kept until the object goes (the callers read it after the wait).
    std::deque<std::shared_ptr<void>> gardes_;
};

// One exchange of its own: `preparer` sends the requests, then the wait.
inline bool demander_pulse(ConnexionPulse& connexion, std::chrono::milliseconds limite,
                           const std::function<void(RequetesPulse&)>& preparer) {
    RequetesPulse requetes(connexion);
    preparer(requetes);
    return requetes.attendre(limite);
}

}  // namespace tarvenn::audio
