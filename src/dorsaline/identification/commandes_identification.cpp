// Command bodies: arguments taken from the dispatcher, each handed to its operation.
#include "dorsaline/identification/commandes_identification.h"

#include "commandes/lancements.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/identification/annuaire_cabinet.h"
#include "dorsaline/identification/fiche_client.h"
#include "dorsaline/identification/fil_conversation.h"
#include "dorsaline/identification/identification_appelant.h"
#include "dorsaline/identification/liens_appelant.h"
#include "dorsaline/identification/notes_client.h"

#include <type_traits>
#include <utility>

namespace tarvenn::dorsaline {

namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

// A default-built Json is null, so success with nothing to say answers null, while a failure keeps
// its error text unchanged.
ReponseCommande nul_ou_erreur(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(r.error());
    return commun::Json();
}

// The answer of a command from its operation's result: the value or the error as it came, null for an
// operation that gives nothing or succeeds with nothing.
template <class R>
asio::awaitable<ReponseCommande> repondre(asio::awaitable<R> operation) {
    // Decided at compile time because a void result cannot be stored in a variable: the operation
    // is awaited for its effect alone and the answer is null.
    if constexpr (std::is_void_v<R>) {
        co_await std::move(operation);
        co_return commun::Json();
    } else {
        R resultat = co_await std::move(operation);
        // `expected<void, std::string>` carries no value to turn into JSON, so it goes through
        // nul_ou_erreur. Any other result type must convert to ReponseCommande by itself, or the
        // row using it does not compile.
        if constexpr (std::is_same_v<R, std::expected<void, std::string>>)
            co_return nul_ou_erreur(std::move(resultat));
        else
            co_return std::move(resultat);
    }
}

// What the operations are handed besides the command's arguments.
struct Clients {
    coeur::CoeurPartage c;
    ClientIdentificationPartage id;
    // Handed to the rows `contact`, `fiche`, `fiche_client` and `envoyer_note`; the other rows
    // take the identification client instead.
    ClientRelais relais;
};

// The asynchronous commands: each row reads the command's arguments and starts its operation.
const commandes::Lancements<Clients> commandes_asynchrones = {
    {"contact",
     [](const Clients& k, const Arguments& a) {
         // The argument is read in the row itself, before repondre is called, so reading is over
         // by the time the awaitable exists. The other rows work the same way.
         return repondre(contact(k.c, k.relais, a.requis<std::string>("numero")));
     }},
    {"enregistrer_cle_identification",
     [](const Clients& k, const Arguments& a) {
         return repondre(enregistrer_cle_identification(k.c, k.id, a.requis<std::string>("cle")));
     }},
    {"tester_identification",
     [](const Clients& k, const Arguments& a) {
         return repondre(tester_identification(k.c, k.id, a.requis<std::string>("numero")));
     }},
    {"rafraichir_annuaire",
     [](const Clients& k, const Arguments&) { return repondre(charger_annuaire_cabinet(k.c, k.id)); }},
    {"rechercher_clients",
     [](const Clients& k, const Arguments& a) {
         return repondre(rechercher_clients(k.c, k.id, a.requis<std::string>("q")));
     }},
    {"fiche",
     [](const Clients& k, const Arguments& a) {
         return repondre(fiche(k.c, k.relais, a.requis<std::string>("numero")));
     }},
    {"fiche_client",
     [](const Clients& k, const Arguments& a) {
         // Only the client id is required. Without `numero` the card is asked for by id alone.
         return repondre(fiche_client(k.c, k.relais, a.requis<std::string>("clientId"),
                                      a.optionnel<std::string>("numero")));
     }},
    {"fil_conversation",
     [](const Clients& k, const Arguments& a) {
         // `id` names the call and `entree` one history entry of its client. Both are strings, so
         // swapping them would still compile and simply find no entry.
         return repondre(
             fil_conversation(k.c, k.id, a.requis<std::string>("id"), a.requis<std::string>("entree")));
     }},
    {"envoyer_note",
     [](const Clients& k, const Arguments& a) {
         return repondre(
             envoyer_note(k.c, k.relais, a.requis<std::string>("id"), a.requis<std::string>("texte")));
     }},
};

}  // namespace

void enregistrer_commandes_identification(commandes::Repartiteur& r, coeur::CoeurPartage c,
                                          ClientIdentificationPartage id, ClientRelais relais) {
    // The braces fill Clients by position, so their order must follow the order of its fields.
    commandes::enregistrer_lancements(r, Clients{c, id, relais}, commandes_asynchrones);
    // This command and the next answer directly, with no awaitable, so they are registered outside
    // the table. Their lambdas hold `c` by copy because they are kept after this function returns.
    r.enregistrer("ouvrir_fiche_appelant",
                  [c](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
                      return ouvrir_fiche_appelant(*c, a.requis<std::string>("id"));
                  });
    r.enregistrer(
        "ouvrir_echange_appelant", [c](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
            return ouvrir_echange_appelant(*c, a.requis<std::string>("id"), a.requis<std::string>("entree"));
        });
}

}  // namespace tarvenn::dorsaline
