// The core's modules. A subsystem keeps its record in a module object attached to the core, behind its own
// `Protege` that no other folder reaches: others call the few operations the module offers (a copy out, a
// change in, a question). A module registers three things with the core: its part of the snapshot (a
// contributor), the core events it follows (subscriptions) and the ports it fills (ports_coeur.h), through
// which the core reads what its decisions need of others (the derived directory to place a call, the
// identification key, the wipe generation a recording carries), each copied out under that module's lock
// alone before the core takes its own.
//
// Ordering guarantees:
// - The modules are attached once, at start, in the fixed order of the program's list, before anything else
//   uses the core; `fermer` then checks that every port is filled. Asking for a module that was not attached
//   is a fault of the build and throws; so does reading a port before `fermer`.
// - A module's constructor registers its contributor, subscriptions and ports and takes no lock of the core
//   or of another module.
// - Contributors run while the snapshot is built, after the core's own part and with the core's lock
//   released, in attachment order; each takes only its own module's locks.
// - Subscribers run after the operation that raised the event has released every core lock, on the thread
//   that raised it, in attachment order; all of them have run when `diffuser` returns. A subscriber may
//   raise events or publish in turn.
// - Events raised by different threads may reach a subscriber concurrently and in any order. Each snapshot
//   carries its rank, which grows with the order in which snapshots were built: a subscriber that keeps
//   something from a snapshot ignores one ranked below the last it kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "coeur/instantane.h"
#include "coeur/ports_coeur.h"
#include "reglages/listes_persistees.h"

namespace tarvenn::coffre {
class SuiviSauvegardes;
}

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

// The account wipe, raised twice by it. `moteur`: before the engine is taken away from the calls' state, so
// that whatever runs on that engine retires for good; the accounts' views kept with it (registration,
// comfort) are emptied. `donnees`: once the engine is stopped, the secrets are
// deleted and the core's own records are empty; each module empties its records and removes its files. A
// file a module empties through the core's writer answers to `vidages` (when given): the wipe is done only
// once each is empty or gone.
struct EffacementCompte {
    enum class Etape { moteur, donnees };
    Etape etape = Etape::donnees;
    coffre::SuiviSauvegardes* vidages = nullptr;
};

// What the practice link answers to a finished recording's upload: queued or not (the account was wiped
// since the recording was handed over, or no module follows: the sealed file then goes), and whether the
// firm consented to it.
struct RangementEnregistrement {
    bool range = false;
    bool accepte = false;
};
// A call's recording is finished (raised once per recording handed over, with no lock held): `televersement`
// is its sealed file's upload (its consent left for the practice link to set), none when nothing was sealed.
// The practice link forgets the consent it kept for the call and queues the upload unless the account was
// wiped since the recording was handed over with `generation_effacement`; it answers in `*reponse`, which
// the raiser owns and reads once the event is handed out.
struct EnregistrementTermine {
    std::string id_appel;
    std::optional<Televersement> televersement;
    uint64_t generation_effacement = 0;
    RangementEnregistrement* reponse = nullptr;
};

// The station's occupant changes (the change is published next): the station message thread starts again.
struct OccupantChange {};
// The station's own presence board was read: the thread shows its senders' stations again.
struct PresencesLues {};

}  // namespace evenements

using EvenementCoeur =
    std::variant<evenements::AppelOffert, evenements::AppelRepondu, evenements::AppelTermine,
                 evenements::InstantaneConstruit, evenements::Seconde, evenements::EvenementCabinet,
                 evenements::EffacementCompte, evenements::EnregistrementTermine, evenements::OccupantChange,
                 evenements::PresencesLues>;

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

    // Start-up, in the order of the program's list: creates the module as `M(Coeur&, ModulesCoeur&)`.
    template <class M>
    M& attacher(Coeur& c) {
        verifier_attachable(typeid(M));
        // Built with the registry free: the constructor registers its ports, contributor and subscriptions.
        auto objet = std::make_shared<M>(c, *this);
        auto& m = *objet;
        std::lock_guard verrou(registre_);
        modules_.emplace_back(typeid(M), std::move(objet));
        return m;
    }
    // From a module's constructor: fills the ports it owns.
    void brancher(const std::function<void(PortsCoeur&)>& remplir);
    // Ends the start-up: throws, naming it, when a port is left empty.
    void fermer();

    // The module of type `M`; throws when it was not attached.
    template <class M>
    M& module() {
        std::lock_guard verrou(registre_);
        for (const auto& [type, objet] : modules_)
            if (type == typeid(M)) return *static_cast<M*>(objet.get());
        throw std::logic_error(std::string("module non attaché : ") + typeid(M).name());
    }
    // What the core reads of the others; throws before `fermer`.
    const PortsCoeur& ports() const;

  private:
    void ajouter_abonne(Abonne abonne);
    // Throws when the start-up is over or a module of that type is attached already.
    void verifier_attachable(std::type_index type);

    std::mutex registre_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> modules_;
    // Filled under `registre_` while attaching; read without a lock once `ferme_` is set.
    PortsCoeur ports_;
    std::atomic<bool> ferme_{false};
    // Replaced whole at each registration, so that delivery copies a pointer under the lock and runs the
    // list with it released.
    mutable std::mutex listes_;
    std::shared_ptr<const std::vector<Contributeur>> contributeurs_ =
        std::make_shared<const std::vector<Contributeur>>();
    std::shared_ptr<const std::vector<Abonne>> abonnes_ = std::make_shared<const std::vector<Abonne>>();
};

}  // namespace tarvenn::coeur
