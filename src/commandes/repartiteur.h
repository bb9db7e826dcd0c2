// The command dispatcher: the one door of the interface into the program. It matches a request against the
// table, decodes its states and arguments, runs the command's body at once (sync) or as a task (async, e2e),
// and sends exactly one answer. Subsystems register their bodies as they are built.
#pragma once

#include "cadre/etats.h"
#include "cadre/porte_commandes.h"
#include "commandes/decodage.h"
#include "commandes/table_commandes.h"
#include "execution/runtime.h"

#include <asio/awaitable.hpp>

#include <expected>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tarvenn::commandes {

using cadre::ReponseCommande;

// What a body is handed besides its arguments: the application's states, the runtime, the calling window.
struct ContexteCommande {
    std::shared_ptr<cadre::EtatsApplication> etats;
    execution::Runtime* runtime;
    std::string fenetre;
};

using CorpsSync = std::function<ReponseCommande(const ContexteCommande&, const Arguments&)>;
using CorpsAsync = std::function<asio::awaitable<ReponseCommande>(ContexteCommande, Arguments)>;
// The work of an e2e command: runs on the blocking pool.
using CorpsBloquant = std::function<ReponseCommande(const ContexteCommande&, const Arguments&)>;
// The queue a request of a task command joins, read from its body as it arrives; none: it starts at once.
using CleFile = std::function<std::optional<std::string>(const cadre::CorpsCommande&)>;

// The body of an async command whose work may wait on the system (the vault's unlock prompt, the disk): it
// runs `travail` on the blocking pool, so that the window's thread goes on meanwhile. An exception from
// `travail` answers "tâche interrompue".
CorpsAsync sur_pool_bloquant(CorpsSync travail);

// Queues of requests: the requests of one key run one at a time, in the order they arrived, each once the one
// before has answered; keys are independent of each other.
class FilesCommandes {
  public:
    using Depart = std::move_only_function<void()>;
    // Runs `depart` now when no request of `cle` is running, else after those that arrived before.
    void entrer(const std::string& cle, Depart depart);
    // The running request of `cle` has answered: the next one starts.
    void terminer(const std::string& cle);

  private:
    std::mutex verrou_;
    std::map<std::string, std::deque<Depart>> files_;  // a key is present while one of its requests runs
};

class Repartiteur final : public cadre::PorteCommandes {
  public:
    Repartiteur(std::shared_ptr<cadre::EtatsApplication> etats, execution::Runtime& runtime);

    // Registers the body of a command of the table. Refused (false) for a name outside the table, a body of
    // another kind than the row's, an empty body, or a second body for the same name (the first one stays).
    // Every refusal is also kept by the dispatcher: `verifier_inscriptions` reports it, and start-up fails
    // on it, so a refused registration can never pass unnoticed.
    bool enregistrer(std::string_view nom, CorpsSync corps);
    bool enregistrer(std::string_view nom, CorpsAsync corps);
    bool enregistrer_bloquant(std::string_view nom, CorpsBloquant corps);

    // The refused registrations so far, one text per refusal joined by "; "; nothing when there were none.
    [[nodiscard]] std::expected<void, std::string> verifier_inscriptions() const;

    // The reader of a record argument of a command.
    void lire_objet_avec(std::string_view nom, std::string_view cle, LecteurObjet lecteur);

    // Requests of the task command `nom` (async or e2e) whose bodies give the same key run one at a time in
    // the order they arrived (FilesCommandes), whatever the order in which their tasks would get to run.
    void ordonner_par(std::string_view nom, CleFile cle);

    // Requests of command `nom` longer than `octets` (name and body as the bridge receives them) are answered
    // with texte_requete_trop_longue before their body is read.
    void limiter_taille(std::string_view nom, std::size_t octets);
    std::optional<std::size_t> taille_max_requete(std::string_view commande) const override;

    // Whether the state behind key 'c' (the phone core) or 'e' (the end-to-end state) has been placed.
    void gerer_etat(char cle, std::function<bool()> present);

    // The snapshot that the command `etat` answers with.
    void fournir_etat(std::function<ReponseCommande(const ContexteCommande&)> fournisseur);

    // The commands of the table that have no body yet, in table order.
    std::vector<std::string_view> commandes_sans_corps() const;

    bool traiter(cadre::RequeteCommande requete, cadre::Repondeur repondre) override;

  private:
    // A sync body or the work of an e2e command in `direct`, an async body in `tache`.
    struct Inscription {
        GenreCommande genre;
        CorpsSync direct;
        CorpsAsync tache;
        LecteursObjets lecteurs;
        CleFile file{};
        std::optional<std::size_t> taille_max{};
    };

    bool inscrire(std::string_view nom, Inscription inscription, bool corps_present);
    std::expected<void, std::string> verifier_etats(const LigneCommande& ligne) const;
    asio::awaitable<ReponseCommande> executer_tache(const LigneCommande& ligne, Inscription inscription,
                                                    cadre::CorpsCommande corps, ContexteCommande contexte);

    std::shared_ptr<cadre::EtatsApplication> etats_;
    execution::Runtime& runtime_;
    mutable std::shared_mutex verrou_;
    std::map<std::string_view, Inscription> inscriptions_;
    std::map<char, std::function<bool()>> etats_geres_;
    std::vector<std::string> refus_;
    // Shared with the requests in flight: the last answer of a queue may be sent while the dispatcher goes.
    std::shared_ptr<FilesCommandes> files_ = std::make_shared<FilesCommandes>();
};

}  // namespace tarvenn::commandes
