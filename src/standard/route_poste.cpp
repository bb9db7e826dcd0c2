// The station road of the account module.
#include "standard/route_poste.h"

namespace tarvenn::standard {

// Lets the account module reach the switch by giving it the base address and the authorization
// headers, or by sending a request for it. Each method asks for the link again instead of keeping
// it, and without one returns nothing or an error text.
std::optional<std::string> RoutePosteStandard::base_lien() {
    auto lien = lien_standard(*client_);
    if (!lien) return std::nullopt;
    return lien->base;
}

std::optional<std::vector<std::pair<std::string, std::string>>> RoutePosteStandard::entetes() {
    auto lien = lien_standard(*client_);
    if (!lien) return std::nullopt;
    RequeteStandard requete;
    entetes_standard(requete, lien->compte);
    return requete.http.en_tetes;
}

asio::awaitable<std::expected<execution::http::ReponseHttp, std::string>> RoutePosteStandard::envoyer(
    execution::http::RequeteHttp requete) {
    auto lien = lien_standard(*client_);
    if (!lien) co_return std::unexpected(std::string("Ce poste n'est pas relié au standard du cabinet."));
    auto client = client_http_standard(*client_, true);
    RequeteStandard envoi = preparer_requete_standard(client, requete.methode, requete.url);
    entetes_standard(envoi, lien->compte);
    // The caller's headers are added after the link's and do not replace them, so a repeated name
    // is present twice.
    for (auto& entete : requete.en_tetes)
        envoi.http.en_tetes.push_back(std::move(entete));
    envoi.http.corps = std::move(requete.corps);
    envoi.http.type_contenu = std::move(requete.type_contenu);
    envoi.http.taille_max_reponse = requete.taille_max_reponse;
    auto resultat = co_await envoyer_brut(std::move(envoi));
    // Only a transport failure becomes an error. A 404, for instance, is returned as a response
    // for the caller to judge.
    if (!resultat) co_return std::unexpected(resultat.error().texte);
    co_return std::move(*resultat);
}

}  // namespace tarvenn::standard
