// Command bodies: arguments taken from the dispatcher, each handed to its operation.
#include "dorsaline/identification/commandes_identification.h"

#include "dorsaline/identification/annuaire_cabinet.h"
#include "dorsaline/identification/fiche_client.h"
#include "dorsaline/identification/fil_conversation.h"
#include "dorsaline/identification/identification_appelant.h"
#include "dorsaline/identification/liens_appelant.h"
#include "dorsaline/identification/notes_client.h"

namespace tarvenn::dorsaline {

namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

ReponseCommande nul_ou_erreur(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(r.error());
    return cadre::Json();
}

}  // namespace

void enregistrer_commandes_identification(commandes::Repartiteur& r, coeur::CoeurPartage c,
                                          ClientIdentificationPartage id, ClientRelais relais) {
    r.enregistrer("contact", [c, relais](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
        auto numero = a.requis<std::string>("numero");
        auto recherche = contact(c, relais, numero);
        co_return co_await std::move(recherche);
    });
    r.enregistrer("enregistrer_cle_identification",
                  [c, id](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto cle = a.requis<std::string>("cle");
                      auto enregistrement = enregistrer_cle_identification(c, id, cle);
                      auto resultat = co_await std::move(enregistrement);
                      co_return nul_ou_erreur(std::move(resultat));
                  });
    r.enregistrer("tester_identification",
                  [c, id](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto numero = a.requis<std::string>("numero");
                      auto test = tester_identification(c, id, numero);
                      co_return co_await std::move(test);
                  });
    r.enregistrer("rafraichir_annuaire",
                  [c, id](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
                      auto chargement = charger_annuaire_cabinet(c, id);
                      co_await std::move(chargement);
                      co_return cadre::Json();
                  });
    r.enregistrer("rechercher_clients",
                  [c, id](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto q = a.requis<std::string>("q");
                      auto recherche = rechercher_clients(c, id, q);
                      co_return co_await std::move(recherche);
                  });
    r.enregistrer("fiche", [c, relais](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
        auto numero = a.requis<std::string>("numero");
        auto demande = fiche(c, relais, numero);
        co_return co_await std::move(demande);
    });
    r.enregistrer("fiche_client",
                  [c, relais](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto id_client = a.requis<std::string>("clientId");
                      auto numero = a.optionnel<std::string>("numero");
                      auto demande = fiche_client(c, relais, id_client, numero);
                      co_return co_await std::move(demande);
                  });
    r.enregistrer("fil_conversation",
                  [c, id](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto appel = a.requis<std::string>("id");
                      auto entree = a.requis<std::string>("entree");
                      auto demande = fil_conversation(c, id, appel, entree);
                      co_return co_await std::move(demande);
                  });
    r.enregistrer("envoyer_note",
                  [c, relais](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto appel = a.requis<std::string>("id");
                      auto texte = a.requis<std::string>("texte");
                      auto envoi = envoyer_note(c, relais, appel, texte);
                      co_return co_await std::move(envoi);
                  });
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
