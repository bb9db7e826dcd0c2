// The phone API client: link, clients, requests and the station headers.
#include "standard/client_standard.h"

#include "commun/base64.h"
#include "commun/url.h"
#include "standard/erreur_transport.h"
#include "standard/jetons_occupant.h"

namespace tarvenn::standard {

namespace http = execution::http;

// Builds and sends the station's requests to the phone API. A caller gets the link from
// lien_standard, picks a client, prepares a request on it and may add a JSON body. It then hands
// the request to envoyer_requete_standard, which adds the account's headers, or to envoyer_brut,
// which adds none. The occupant token is kept outside this class under the account's user: it is
// read when the headers are written and dropped when an answer shows that the session ended.
ClientStandard::ClientStandard(coeur::CoeurPartage c, std::shared_ptr<http::MoteurHttp> h,
                               ConfigurationStandard conf, ServicesStandardPartages v)
    : coeur(std::move(c)), http(std::move(h)), configuration(std::move(conf)), services(std::move(v)) {
    // lien_standard dereferences the services without a check, so a null argument is replaced by
    // the defaults here.
    if (!services) services = std::make_shared<ServicesStandard>();
}

std::optional<std::string> base_api_par_defaut(const ConfigurationStandard& configuration) {
    auto url = commun::analyser_url(configuration.adresse_appairage);
    if (!url || url->a_identifiants() || url->hote.empty() || url->schema != "https") return std::nullopt;
    std::string base = "https://" + url->hote;
    if (url->port) base += ":" + std::to_string(*url->port);
    return base;
}

std::optional<LienStandard> lien_standard(ClientStandard& s) {
    auto compte = s.services->charger_compte_standard(*s.coeur);
    if (!compte) return std::nullopt;
    auto base = base_api_par_defaut(s.configuration);
    if (!base) return std::nullopt;
    return LienStandard{std::move(*base), std::move(*compte)};
}

ClientHttp construire_client_http(const ClientStandard& s, std::chrono::milliseconds delai, bool partage) {
    return ClientHttp{s.http, delai, partage, s.configuration.agent_utilisateur, s.configuration.fichier_ca};
}

ClientHttp client_http_standard(const ClientStandard& s, bool long_) {
    return construire_client_http(s, long_ ? delai_long : delai_ordinaire, true);
}

RequeteStandard preparer_requete_standard(const ClientHttp& client, std::string_view methode,
                                          std::string_view url) {
    RequeteStandard r;
    r.client = client;
    r.http.methode = std::string(methode);
    r.http.url = std::string(url);
    r.http.limite_totale = client.delai;
    // This limit does not follow the client's: with the 40 s client, a connection that cannot be
    // made fails after 10 s.
    r.http.limite_connexion = std::chrono::seconds(10);
    r.http.agent_utilisateur = client.agent_utilisateur;
    r.http.fichier_ca_supplementaire = client.fichier_ca;
    r.http.https_seulement = true;
    if (client.partage) {
        r.http.inactivite_max_connexion = std::chrono::seconds(20);
    } else {
        r.http.connexion_privee = true;
    }
    auto analysee = commun::analyser_url(url);
    // A bad URL is recorded here, not reported; envoyer_brut then answers requete_invalide without
    // calling the engine.
    r.valide = analysee && analysee->schema == "https";
    return r;
}

void ajouter_corps_json(RequeteStandard& requete, std::string texte) {
    requete.http.type_contenu = "application/json";
    requete.http.corps = std::move(texte);
}

std::string autorisation_basique(const CompteStandard& compte) {
    // The receiver splits at the first colon, so the user name must not contain one; the password
    // may.
    return "Basic " + commun::encoder_base64(compte.utilisateur + ":" + compte.motDePasse);
}

void entetes_standard(RequeteStandard& requete, const CompteStandard& compte) {
    // Headers are appended, not replaced: a request that goes to envoyer_requete_standard must not
    // have been through here before, or it would carry them twice.
    requete.http.en_tetes.emplace_back("authorization", autorisation_basique(compte));
    if (auto jeton = jeton_occupant(compte.utilisateur))
        requete.http.en_tetes.emplace_back("x-occupant-poste", std::move(*jeton));
}

asio::awaitable<http::ResultatHttp> envoyer_brut(RequeteStandard requete) {
    if (!requete.valide || !requete.client.moteur)
        co_return std::unexpected(http::erreur_http(http::GenreErreurHttp::requete_invalide));
    http::RequeteHttp envoi = std::move(requete.http);
    auto moteur = requete.client.moteur;
    auto attente = moteur->executer(std::move(envoi));
    http::ResultatHttp resultat = co_await std::move(attente);
    co_return resultat;
}

std::optional<std::string> etag_reponse(const http::ReponseHttp& reponse) {
    auto etag = reponse.en_tete("etag");
    if (!etag) return std::nullopt;
    // One byte out of range discards the whole tag, since a trimmed one would no longer be the tag
    // the server gave.
    for (unsigned char o : *etag)
        if (o != '\t' && (o < 0x20 || o > 0x7E)) return std::nullopt;
    return etag;
}

asio::awaitable<ResultatStandard> envoyer_requete_standard(RequeteStandard requete, CompteStandard compte) {
    entetes_standard(requete, compte);
    auto attente = envoyer_brut(std::move(requete));
    http::ResultatHttp resultat = co_await std::move(attente);
    if (!resultat) co_return std::unexpected(erreur_transport_standard(resultat.error()));
    ReponseStandard r;
    r.statut = static_cast<uint16_t>(resultat->statut);
    r.etag = etag_reponse(*resultat);
    r.corps = std::move(resultat->corps);
    // The account was taken by value because its user is needed again here, after the wait. The
    // token goes before the answer is returned, so a request the caller then makes does not reuse
    // it.
    if (session_occupant_terminee(r.statut, r.corps)) {
        retenir_jeton_occupant(compte.utilisateur, std::nullopt);
        marquer_session_occupant_terminee(compte.utilisateur);
    }
    co_return r;
}

std::string json_trie_compact(const nlohmann::json& valeur) {
    // Invalid UTF-8 becomes the replacement character; the default handler would throw. The member
    // order comes from nlohmann::json's sorted objects: {"b":1,"a":2} is written {"a":2,"b":1}.
    return valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarvenn::standard
