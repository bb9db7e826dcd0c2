// Command bodies of the stations module.
#include "postes/commandes_postes.h"

#include "postes/appels_compte.h"
#include "postes/identification_occupant.h"
#include "postes/occupation.h"
#include "postes/statut_poste.h"

namespace tarvenn::postes {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

void enregistrer_commandes_postes(commandes::Repartiteur& r, coeur::CoeurPartage c,
                                  standard::ClientStandardPartage s) {
    // The line is saved before the answer: the work runs on the blocking pool, never on the window's thread.
    r.enregistrer("appel_compte_manque",
                  [c](ContexteCommande contexte, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto appel = a.requis<std::string>("appel");
                      auto nom = a.optionnel<std::string>("nom");
                      const bool video = a.optionnel<bool>("video").value_or(false);
                      auto depuis = a.optionnel<std::string>("depuis");
                      auto notee = co_await contexte.runtime->bloquant(
                          [&] { return noter_appel_compte_manque(*c, appel, nom, video, depuis); });
                      if (!notee) co_return std::unexpected(std::move(notee.error()));
                      co_return commun::Json(nullptr);
                  });
    r.enregistrer("regler_statut", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
        auto reglage =
            regler_statut_poste(s, a.requis<std::string>("statut"), a.optionnel<std::string>("note"),
                                a.optionnel<std::string>("jusqua"));
        std::optional<std::string> refus = co_await std::move(reglage);
        if (refus) co_return std::unexpected(*refus);
        co_return commun::Json(nullptr);
    });
    r.enregistrer("occupants", [s](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
        auto relecture = relire_occupants(s);
        std::expected<Occupants, std::string> lu = co_await std::move(relecture);
        if (!lu) co_return std::unexpected(lu.error());
        co_return json_occupants(*lu);
    });
    r.enregistrer(
        "identifier_occupant", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
            auto identification =
                identifier_occupant(s, a.requis<std::string>("membre"), a.requis<std::string>("code"));
            std::expected<std::string, std::string> nom = co_await std::move(identification);
            if (!nom) co_return std::unexpected(nom.error());
            co_return commun::Json(*nom);
        });
    r.enregistrer("changer_occupant", [s](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
        auto changement = changer_occupant(s);
        std::optional<std::string> refus = co_await std::move(changement);
        if (refus) co_return std::unexpected(*refus);
        co_return commun::Json(nullptr);
    });
}

}  // namespace tarvenn::postes
