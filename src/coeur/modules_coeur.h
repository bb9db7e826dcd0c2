// The core's modules. A subsystem keeps its record in a module object attached to the core, behind its own
// `Protege`, and registers two things with the core: its part of the snapshot (a contributor) and the core
// events it follows (subscriptions). The core never asks a module by name to act: it builds its own part of
// the snapshot, then hands it to the contributors, and it raises events that the subscribers receive. Where
// one of its decisions needs another module's data (the derived directory to place a call, the
// identification key, the wipe generation a recording carries), it copies it out of that module, under that
// module's lock alone, before it takes its own.
//
// Ordering guarantees:
// - A module object is created on its first `module<M>()`, once per core; its constructor registers its
//   contributor and subscriptions and takes no lock of the core or of another module.
// - Contributors run while the snapshot is built, after the core's own part and with the core's lock
//   released, in registration order; each takes only its own module's locks.
// - Subscribers run after the operation that raised the event has released every core lock, on the thread
//   that raised it, in registration order; all of them have run when `diffuser` returns. A subscriber may
//   raise events or publish in turn.
// - Events raised by different threads may reach a subscriber concurrently and in any order. Each snapshot
//   carries its rank, which grows with the order in which snapshots were built: a subscriber that keeps
//   something from a snapshot ignores one ranked below the last it kept.
// - A contributor or subscriber registered while an event is delivered receives the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "coeur/instantane.h"

namespace tarvenn::coeur {

class Coeur;

namespace evenements {

// The engine offered an incoming call; the core has recorded it. `compte`: the account it came on (none for
// a plain incoming call); `remplacant`: it replaces calls the switch rang before.
struct AppelOffert {
    std::string id_moteur;
    std::optional<std::string> compte;
    bool remplacant = false;
};
// The engine says a call was answered; the core has recorded it.
struct AppelRepondu {
    std::string id_moteur;
};
// The engine closed a call. `connu`: the core held a call with that engine id when the event came (a call
// that closed before it rang is unknown); the core has recorded the end.
struct AppelTermine {
    std::string id_moteur;
    std::optional<std::string> detail;
    bool connu = false;
};
// A snapshot was built and handed to the desktop host. `rang` grows with the order of the builds.
struct InstantaneConstruit {
    const Instantane& instantane;
    uint64_t rang = 0;
};
// The once-a-second supervision round.
struct Seconde {};
// The core decided an event of a call for the firm's practice-management product.
struct EvenementCabinet {
    std::string id_appel;
    std::string id_evenement;
    std::string corps;
    std::string type_evenement;  // "SONNE", "DECROCHE" or "FIN"
};

}  // namespace evenements

using EvenementCoeur =
    std::variant<evenements::AppelOffert, evenements::AppelRepondu, evenements::AppelTermine,
                 evenements::InstantaneConstruit, evenements::Seconde, evenements::EvenementCabinet>;

// Fills the module's part of a snapshot.
using Contributeur = std::function<void(Coeur&, Instantane&)>;
// Receives the core events.
using Abonne = std::function<void(Coeur&, const EvenementCoeur&)>;

class ModulesCoeur {
  public:
    ModulesCoeur() = default;
    ModulesCoeur(const ModulesCoeur&) = delete;
    ModulesCoeur& operator=(const ModulesCoeur&) = delete;

    void contribuer(Contributeur contributeur);
    // Follows the events of type `E` only.
    template <class E, class F>
    void suivre(F&& reagir) {
        ajouter_abonne([reagir = std::forward<F>(reagir)](Coeur& c, const EvenementCoeur& evenement) {
            if (const auto* e = std::get_if<E>(&evenement)) reagir(c, *e);
        });
    }

    // Runs the contributors on a snapshot. Call it with no core lock held.
    void completer(Coeur& c, Instantane& instantane) const;
    // Hands an event to the subscribers. Call it with no core lock held.
    void diffuser(Coeur& c, const EvenementCoeur& evenement) const;

    // The module of type `M`, created on first use as `M(Coeur&, ModulesCoeur&)`.
    template <class M>
    M& module(Coeur& c) {
        std::lock_guard verrou(registre_);
        for (const auto& [type, objet] : modules_)
            if (type == typeid(M)) return *static_cast<M*>(objet.get());
        auto objet = std::make_shared<M>(c, *this);
        auto& m = *objet;
        modules_.emplace_back(typeid(M), std::move(objet));
        return m;
    }

  private:
    void ajouter_abonne(Abonne abonne);

    std::mutex registre_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> modules_;
    // Replaced whole at each registration, so that delivery copies a pointer under the lock and runs the
    // list with it released.
    mutable std::mutex listes_;
    std::shared_ptr<const std::vector<Contributeur>> contributeurs_ =
        std::make_shared<const std::vector<Contributeur>>();
    std::shared_ptr<const std::vector<Abonne>> abonnes_ = std::make_shared<const std::vector<Abonne>>();
};

}  // namespace tarvenn::coeur
