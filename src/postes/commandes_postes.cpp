// Command bodies of the stations module.
#include "postes/commandes_postes.h"

#include "postes/identification_occupant.h"
#include "postes/occupation.h"
#include "postes/statut_poste.h"

namespace tarvenn::postes {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

// Each handler captures its own copy of the shared client, so the client stays alive after this
// function returns and while a command is suspended.
void enregistrer_commandes_postes(commandes::Repartiteur& r, coeur::CoeurPartage,
                                  standard::ClientStandardPartage s) {
    r.enregistrer("regler_statut", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
        // The arguments are taken from `a` while the operation is being built, before the await.
        auto reglage =
            regler_statut_poste(s, a.requis<std::string>("statut"), a.optionnel<std::string>("note"),
                                a.optionnel<std::string>("jusqua"));
        std::optional<std::string> refus = co_await std::move(reglage);
        // The optional holds the refusal text: a value means failure, and an empty one is answered
        // with JSON null.
        if (refus) co_return std::unexpected(*refus);
        co_return commun::Json(nullptr);
    });
    r.enregistrer("occupants", [s](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
        auto relecture = relire_occupants(s);
        std::expected<Occupants, std::string> lu = co_await std::move(relecture);
        // A failed read answers with its error text; otherwise the list is turned into JSON.
        if (!lu) co_return std::unexpected(lu.error());
        co_return json_occupants(*lu);
    });
    r.enregistrer(
        "identifier_occupant", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
            // Both `membre` and `code` are required arguments, unlike the note and end given to
            // the status command.
            auto identification =
                identifier_occupant(s, a.requis<std::string>("membre"), a.requis<std::string>("code"));
            std::expected<std::string, std::string> nom = co_await std::move(identification);
            if (!nom) co_return std::unexpected(nom.error());
            // Success answers with the string returned by the sign-in, not with null.
            co_return commun::Json(*nom);
        });
    // Takes no arguments and uses the same convention as the status command: text for a refusal,
    // null for success.
    r.enregistrer("changer_occupant", [s](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
        auto changement = changer_occupant(s);
        std::optional<std::string> refus = co_await std::move(changement);
        if (refus) co_return std::unexpected(*refus);
        co_return commun::Json(nullptr);
    });
}

}  // namespace tarvenn::postes
