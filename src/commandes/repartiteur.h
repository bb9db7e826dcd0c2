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
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <expected>

#include <functional>
#include <map>
#include <memory>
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
    // An async command whose work runs on the blocking pool one request at a time, in the order the requests
    // reached the dispatcher, whatever order the pool's threads pick them up in: a change sent right after
    // another is applied after it.
    bool enregistrer_en_ordre(std::string_view nom, CorpsBloquant corps);

    // The refused registrations so far, one text per refusal joined by "; "; nothing when there were none.
    [[nodiscard]] std::expected<void, std::string> verifier_inscriptions() const;

    // The reader of a record argument of a command.
    void lire_objet_avec(std::string_view nom, std::string_view cle, LecteurObjet lecteur);

    // Whether the state behind key 'c' (the phone core) or 'e' (the end-to-end state) has been placed.
    void gerer_etat(char cle, std::function<bool()> present);

    // The snapshot that the command `etat` answers with.
    void fournir_etat(std::function<ReponseCommande(const ContexteCommande&)> fournisseur);

    // The commands of the table that have no body yet, in table order.
    std::vector<std::string_view> commandes_sans_corps() const;

    bool traiter(cadre::RequeteCommande requete, cadre::Repondeur repondre) override;

  private:
    using FileOrdonnee = asio::strand<asio::thread_pool::executor_type>;
    // A sync body or the work of an e2e command in `direct`, an async body in `tache`; an async command run
    // in arrival order has its work in `direct` and its queue in `ordre`.
    struct Inscription {
        GenreCommande genre;
        CorpsSync direct;
        CorpsAsync tache;
        LecteursObjets lecteurs;
        std::shared_ptr<FileOrdonnee> ordre = {};
    };

    bool inscrire(std::string_view nom, Inscription inscription, bool corps_present);
    std::expected<void, std::string> verifier_etats(const LigneCommande& ligne) const;
    // Checks the states, decodes the arguments and runs the body in `direct`, in the calling thread.
    ReponseCommande executer_direct(const LigneCommande& ligne, const Inscription& inscription,
                                    const cadre::CorpsCommande& corps,
                                    const ContexteCommande& contexte) const;
    asio::awaitable<ReponseCommande> executer_tache(const LigneCommande& ligne, Inscription inscription,
                                                    cadre::CorpsCommande corps, ContexteCommande contexte);

    std::shared_ptr<cadre::EtatsApplication> etats_;
    execution::Runtime& runtime_;
    mutable std::shared_mutex verrou_;
    std::map<std::string_view, Inscription> inscriptions_;
    std::map<char, std::function<bool()>> etats_geres_;
    std::vector<std::string> refus_;
};

}  // namespace tarvenn::commandes
