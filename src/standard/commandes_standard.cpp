// Command bodies of the phone API: arguments taken from the dispatcher, answers written as JSON.
#include "standard/commandes_standard.h"

#include "commandes/lancements.h"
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

// Connects the interface's phone-API commands to the operations that carry them out. A registered
// handler reads its arguments from the dispatcher, starts from the shared client given at
// registration and returns the operation's coroutine. Operations that give a raw API result go
// through repondre, which makes it a JSON answer or passes its error text on. Pairing, lines,
// transfers and forgetting the account already produce a command answer, so their coroutines are
// returned as they are.
ReponseCommande reponse(const ResultatApi& r) {
    if (!r) return std::unexpected(r.error());
    return json_reponse_api(*r);
}

std::optional<nlohmann::json> corps_argument(const Arguments& a, std::string_view cle) {
    auto v = a.optionnel<commun::Json>(cle);
    // A missing body and a JSON null are treated alike. In repondre_client this choice decides
    // between reading with GET and sending with POST.
    if (!v || v->is_null()) return std::nullopt;
    return nlohmann::json(*v);
}

// The answer of a command from its request's result (the operations that answer in JSON already give the
// command's answer).
asio::awaitable<ReponseCommande> repondre(asio::awaitable<ResultatApi> envoi) {
    // The operation has not begun when it is passed in: an asio awaitable starts when it is
    // awaited, and it can be awaited once, hence the move.
    ResultatApi resultat = co_await std::move(envoi);
    co_return reponse(resultat);
}

asio::awaitable<ReponseCommande> fiche_appel(const ClientStandardPartage& s, std::string chemin,
                                             const Arguments& a) {
    // This is a plain function, not a coroutine: the arguments are read before it returns, so the
    // reference to them is not needed while the request waits. Which of the two ids counts is
    // settled later, in paires_identification.
    return repondre(demander_fiche_appel(s, std::move(chemin), a.optionnel<std::string>("id"),
                                         a.optionnel<std::string>("historique"),
                                         a.optionnel<std::string>("organisation")));
}

}  // namespace

ClientStandardPartage creer_client_standard(coeur::CoeurPartage coeur,
                                            std::shared_ptr<execution::http::MoteurHttp> http,
                                            ConfigurationStandard configuration,
                                            ServicesStandardPartages services) {
    // Null services may be passed on as they are, since the constructor puts the defaults in their
    // place.
    return std::make_shared<ClientStandard>(std::move(coeur), std::move(http), std::move(configuration),
                                            std::move(services));
}

void enregistrer_commandes_standard(commandes::Repartiteur& r, coeur::CoeurPartage, ClientStandardPartage s) {
    commandes::enregistrer_lancements(
        r, s,
        {{"api_poste",
          [](const ClientStandardPartage& s, const Arguments& a) {
              // Method and path are required. A missing `requete` becomes an empty list of pairs,
              // whereas a missing body stays distinct from an empty object.
              return repondre(
                  api_poste(s, a.requis<std::string>("methode"), a.requis<std::string>("chemin"),
                            a.optionnel<commandes::Paires>("requete").value_or(commandes::Paires{}),
                            corps_argument(a, "corps")));
          }},
         {"fiche_appelant", [](const ClientStandardPartage& s,
                               const Arguments& a) { return fiche_appel(s, "/postes/fiche", a); }},
         {"client_appelant", [](const ClientStandardPartage& s,
                                const Arguments& a) { return fiche_appel(s, "/postes/client", a); }},
         {"repondre_client",
          [](const ClientStandardPartage& s, const Arguments& a) {
              // Neither id is required here because either one can identify the client. With both
              // missing, paires_identification refuses with "Fiche inconnue.".
              return repondre(
                  repondre_client(s, a.optionnel<std::string>("id"), a.optionnel<std::string>("historique"),
                                  a.optionnel<std::string>("organisation"), corps_argument(a, "corps")));
          }},
         {"conference_ajouter",
          [](const ClientStandardPartage& s, const Arguments& a) {
              // Presence is asked for here, content is judged later: an empty target is refused
              // inside conference_ajouter.
              return repondre(
                  conference_ajouter(s, a.requis<std::string>("id"), a.requis<std::string>("cible")));
          }},
         {"conference_annuler",
          [](const ClientStandardPartage& s, const Arguments&) { return repondre(conference_annuler(s)); }},
         {"parquer",
          [](const ClientStandardPartage& s, const Arguments& a) {
              // The range is not checked here: a place of 0 or 12 is refused by parquer, and a
              // missing one is left out of the request.
              return repondre(parquer(s, a.requis<std::string>("id"), a.optionnel<uint8_t>("place")));
          }},
         {"parcage", [](const ClientStandardPartage& s, const Arguments&) { return repondre(parcage(s)); }},
         {"appairer_poste",
          [](const ClientStandardPartage& s, const Arguments& a) {
              // The station's name may be omitted, the code may not.
              return appairer_poste(s, a.requis<std::string>("code"), a.optionnel<std::string>("nom"));
          }},
         {"lignes_poste", [](const ClientStandardPartage& s, const Arguments&) { return lignes_poste(s); }},
         {"basculer_ligne_poste",
          [](const ClientStandardPartage& s, const Arguments& a) {
              // The interface states the wanted state in `active`, which is required, so the
              // command does not depend on what the line's state was before.
              return basculer_ligne_poste(s, a.requis<std::string>("etablissement"),
                                          a.requis<bool>("active"));
          }},
         {"transfert_aveugle",
          [](const ClientStandardPartage& s, const Arguments& a) {
              return transfert_aveugle(s, a.requis<std::string>("id"), a.requis<std::string>("cible"),
                                       a.optionnel<std::string>("note"));
          }},
         {"transfert_assiste_finir",
          [](const ClientStandardPartage& s, const Arguments& a) {
              // No note is taken here, unlike the blind transfer: notes for attended transfers are
              // kept in CacheStandard under the origin call id until the transfer ends.
              return transfert_assiste_finir(s, a.requis<std::string>("id"));
          }},
         {"oublier_compte_standard",
          [](const ClientStandardPartage& s, const Arguments&) { return oublier_compte_standard(s); }}});
}

}  // namespace tarvenn::standard
