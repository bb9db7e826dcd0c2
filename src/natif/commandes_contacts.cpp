// The three address-book commands share one runner: the native services read the book on a worker, where
// the numbers are also normalised and fingerprinted.
#include "natif/commandes_contacts.h"

#include "natif/commande_native.h"
#include "natif/contacts_numeros.h"

namespace tarvenn::natif {
namespace {

using cadre::ReponseCommande;
using commun::Json;

// The context is taken by value: it stays in the coroutine's frame while the runner uses the state
// and runtime it refers to.
asio::awaitable<ReponseCommande> lire_contacts_telephone(commandes::ContexteCommande contexte,
                                                         ModeContacts mode) {
    // Captures only the mode, by value, as the body runs on a worker. The whole JSON reply is
    // built there too.
    auto travail = [mode](ServicesNatifs& s) -> ReponseCommande {
        auto lu = tache_contacts(s, mode);
        if (!lu) return std::unexpected(std::move(lu.error()));
        Json contacts = Json::array();
        // In `etat` mode the list stays empty whatever was read; the other two modes copy each
        // entry returned.
        if (mode != ModeContacts::etat) {
            for (auto& c : lu->second) {
                Json j = Json::object();
                j["nom"] = std::move(c.nom);
                j["numeros"] = std::move(c.numeros);
                j["empreintes"] = std::move(c.empreintes);
                contacts.push_back(std::move(j));
            }
        }
        // The reply has the same shape in all modes: `contacts` is present even when empty.
        Json reponse = Json::object();
        reponse["autorisation"] = std::move(lu->first);
        reponse["contacts"] = std::move(contacts);
        return reponse;
    };
    // The task gets a name before it is awaited, in keeping with the runner's rule against
    // temporaries inside a co_await expression.
    auto tache = executer_natif(*contexte.etats, *contexte.runtime, std::move(travail));
    co_return co_await std::move(tache);
}

// Binds one mode into a command body. The command's arguments are ignored, since the mode alone
// decides what is read.
commandes::CorpsAsync corps(ModeContacts mode) {
    return [mode](commandes::ContexteCommande contexte, commandes::Arguments) {
        return lire_contacts_telephone(std::move(contexte), mode);
    };
}

}  // namespace

// The three names differ only by the mode bound to them, so a change to the shared reader affects
// them all.
void enregistrer_commandes_contacts(commandes::Repartiteur& repartiteur) {
    repartiteur.enregistrer("contacts_etat", corps(ModeContacts::etat));
    repartiteur.enregistrer("contacts_demander", corps(ModeContacts::demander));
    repartiteur.enregistrer("contacts_telephone", corps(ModeContacts::lire));
}

}  // namespace tarvenn::natif
