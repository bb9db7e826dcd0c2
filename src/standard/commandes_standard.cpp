// Command bodies of the phone API: arguments taken from the dispatcher, answers written as JSON.
#include "standard/commandes_standard.h"

#include "standard/appairage.h"
#include "standard/commandes_appel_standard.h"
#include "standard/executeur_requetes.h"
#include "standard/lignes_poste.h"
#include "standard/notes_transfert.h"
#include "standard/oubli_standard.h"

namespace tarvenn::standard {

namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

ReponseCommande reponse(std::expected<cadre::Json, std::string> r) {
    return r;
}

ReponseCommande reponse(const ResultatApi& r) {
    if (!r) return std::unexpected(r.error());
    return json_reponse_api(*r);
}

std::optional<nlohmann::json> corps_argument(const Arguments& a, std::string_view cle) {
    auto v = a.optionnel<cadre::Json>(cle);
    if (!v || v->is_null()) return std::nullopt;
    return nlohmann::json(*v);
}

}  // namespace

ClientStandardPartage creer_client_standard(coeur::CoeurPartage coeur,
                                            std::shared_ptr<execution::http::MoteurHttp> http,
                                            ConfigurationStandard configuration, VoisinsPartages voisins) {
    return std::make_shared<ClientStandard>(std::move(coeur), std::move(http), std::move(configuration),
                                            std::move(voisins));
}

void enregistrer_commandes_standard(commandes::Repartiteur& r, coeur::CoeurPartage, ClientStandardPartage s) {
    r.enregistrer("api_poste", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
        auto paires = a.optionnel<commandes::Paires>("requete").value_or(commandes::Paires{});
        auto envoi = api_poste(s, a.requis<std::string>("methode"), a.requis<std::string>("chemin"),
                               std::move(paires), corps_argument(a, "corps"));
        ResultatApi resultat = co_await std::move(envoi);
        co_return reponse(resultat);
    });
    for (auto [nom, chemin] :
         {std::pair{"fiche_appelant", "/postes/fiche"}, std::pair{"client_appelant", "/postes/client"}}) {
        std::string route = chemin;
        r.enregistrer(nom, [s, route](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
            auto envoi = demander_fiche_appel(s, route, a.optionnel<std::string>("id"),
                                              a.optionnel<std::string>("historique"),
                                              a.optionnel<std::string>("organisation"));
            ResultatApi resultat = co_await std::move(envoi);
            co_return reponse(resultat);
        });
    }
    r.enregistrer("repondre_client", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
        auto envoi =
            repondre_client(s, a.optionnel<std::string>("id"), a.optionnel<std::string>("historique"),
                            a.optionnel<std::string>("organisation"), corps_argument(a, "corps"));
        ResultatApi resultat = co_await std::move(envoi);
        co_return reponse(resultat);
    });
    r.enregistrer(
        "conference_ajouter", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
            auto envoi = conference_ajouter(s, a.requis<std::string>("id"), a.requis<std::string>("cible"));
            ResultatApi resultat = co_await std::move(envoi);
            co_return reponse(resultat);
        });
    r.enregistrer("conference_annuler", [s](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
        auto envoi = conference_annuler(s);
        ResultatApi resultat = co_await std::move(envoi);
        co_return reponse(resultat);
    });
    r.enregistrer("parquer", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
        auto envoi = parquer(s, a.requis<std::string>("id"), a.optionnel<uint8_t>("place"));
        ResultatApi resultat = co_await std::move(envoi);
        co_return reponse(resultat);
    });
    r.enregistrer("parcage", [s](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
        auto envoi = parcage(s);
        ResultatApi resultat = co_await std::move(envoi);
        co_return reponse(resultat);
    });
    r.enregistrer("appairer_poste", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
        auto envoi = appairer_poste(s, a.requis<std::string>("code"), a.optionnel<std::string>("nom"));
        std::expected<cadre::Json, std::string> resultat = co_await std::move(envoi);
        co_return reponse(std::move(resultat));
    });
    r.enregistrer("lignes_poste", [s](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
        auto envoi = lignes_poste(s);
        std::expected<cadre::Json, std::string> resultat = co_await std::move(envoi);
        co_return reponse(std::move(resultat));
    });
    r.enregistrer(
        "basculer_ligne_poste", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
            auto envoi =
                basculer_ligne_poste(s, a.requis<std::string>("etablissement"), a.requis<bool>("active"));
            std::expected<cadre::Json, std::string> resultat = co_await std::move(envoi);
            co_return reponse(std::move(resultat));
        });
    r.enregistrer(
        "transfert_aveugle", [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
            auto envoi = transfert_aveugle(s, a.requis<std::string>("id"), a.requis<std::string>("cible"),
                                           a.optionnel<std::string>("note"));
            std::expected<cadre::Json, std::string> resultat = co_await std::move(envoi);
            co_return reponse(std::move(resultat));
        });
    r.enregistrer("transfert_assiste_finir",
                  [s](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
                      auto envoi = transfert_assiste_finir(s, a.requis<std::string>("id"));
                      std::expected<cadre::Json, std::string> resultat = co_await std::move(envoi);
                      co_return reponse(std::move(resultat));
                  });
    r.enregistrer("oublier_compte_standard",
                  [s](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
                      auto envoi = oublier_compte_standard(s);
                      std::expected<cadre::Json, std::string> resultat = co_await std::move(envoi);
                      co_return reponse(std::move(resultat));
                  });
}

}  // namespace tarvenn::standard
