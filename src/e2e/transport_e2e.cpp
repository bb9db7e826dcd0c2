/*
 * Carries requests to the end-to-end service, from the stored session to a parsed answer. The
 * session read from the vault gives a base and a token, which become a connection together with an
 * HTTP engine. Each request then passes through one routine that checks it, sends it and reduces
 * transport errors to fixed texts. Two thinner layers follow: one parses the body as JSON, the
 * other hands status and body to the service's reply reader.
 */
#include "e2e/transport_e2e.h"
#include "commun/json_analyse.h"
#include "commun/json_membres.h"

#include <chrono>

namespace tarvenn::e2e {

namespace {

// RFC 9110 token characters.
bool methode_valide(std::string_view m) {
    // The method must be one or more token characters: "GET" passes, while an empty text or one
    // with a space or line break is refused before a request is built.
    if (m.empty()) return false;
    for (unsigned char ch : m) {
        const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!alnum &&
            std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(ch)) == std::string_view::npos)
            return false;
    }
    return true;
}

// The service prefix starts with "/", so a base kept as "base//" must become "base" or the joined
// URL would hold extra slashes. A text made only of slashes becomes empty.
std::string sans_barres_finales(std::string texte) {
    while (!texte.empty() && texte.back() == '/')
        texte.pop_back();
    return texte;
}

}  // namespace

std::string json_session_e2e(const SessionE2e& session) {
    // This JSON type keeps insertion order, so the order of the assignments is the order of the
    // members in the text.
    JsonE2e j;
    j["base"] = session.base;
    j["compte"] = session.compte;
    j["jeton"] = session.jeton;
    // The `replace` handler writes U+FFFD for invalid UTF-8, where the default one would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<BaseEtJeton, std::string> charger_session_e2e(Coffre& coffre) {
    auto lu = coffre.charger_secret(nom_session_e2e);
    if (!lu) return std::unexpected(lu.error());
    // Two levels are tested: a failed vault read returns its own error, and a missing item means
    // there is no session.
    if (!*lu) return std::unexpected(texte_aucune_session);
    auto j = commun::analyser_json_borne<nlohmann::json>(**lu);
    if (j.is_discarded()) return std::unexpected(texte_session_illisible);
    // Valid JSON of another kind gives empty fields, not an error; with an empty base, the https
    // test in `requete_http_e2e` then refuses requests.
    if (!j.is_object()) return BaseEtJeton{};
    return BaseEtJeton{sans_barres_finales(commun::texte_membre(j, "base")), commun::texte_membre(j, "jeton"),
                       commun::texte_membre(j, "compte")};
}

std::expected<ConnexionE2e, std::string> connecter_service_e2e(Coffre& coffre,
                                                               const TransportE2e& transport) {
    auto session = charger_session_e2e(coffre);
    if (!session) return std::unexpected(session.error());
    ConnexionE2e connexion{std::move(session->base), std::move(session->jeton), transport};
    // The engine goes into the connection's own copy of the transport, so the caller's `transport`
    // stays without one and another call with it builds another engine.
    if (!connexion.transport.http) connexion.transport.http = std::make_shared<execution::http::MoteurHttp>();
    return connexion;
}

std::expected<execution::http::ReponseHttp, std::string> requete_http_e2e(const ConnexionE2e& connexion,
                                                                          std::string_view methode,
                                                                          std::string_view chemin,
                                                                          const std::optional<JsonE2e>& corps,
                                                                          const LimitesRequeteE2e& limites) {
    if (!methode_valide(methode)) return std::unexpected(texte_methode_invalide);
    execution::http::RequeteHttp requete;
    requete.methode = std::string(methode);
    // `chemin` is appended as it stands: callers bring the leading "/" and put identifiers into
    // path form beforehand.
    requete.url = connexion.base + prefixe_service_e2e + std::string(chemin);
    requete.en_tetes.emplace_back("Authorization", "Bearer " + connexion.jeton);
    if (corps) {
        requete.corps = corps->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        requete.type_contenu = "application/json";
    }
    requete.limite_totale = limites.totale;
    requete.taille_max_reponse = limites.taille_max_reponse;
    requete.https_seulement = true;
    requete.fichier_ca_supplementaire = connexion.transport.fichier_ca;
    // Never sent over plain http, and nothing leaves for an address that is not https.
    if (!requete.url.starts_with("https://") || !connexion.transport.http)
        return std::unexpected(texte_service_injoignable);
    // Blocks the calling thread. An answer of whatever status is returned as a value; only a
    // failure to get one becomes an error text.
    auto reponse = connexion.transport.http->executer_bloquant(std::move(requete));
    if (!reponse) {
        using execution::http::GenreErreurHttp;
        if (reponse.error().genre == GenreErreurHttp::certificat)
            return std::unexpected(texte_certificat_service_refuse);
        if (reponse.error().genre == GenreErreurHttp::trop_grande)
            return std::unexpected(texte_reponse_trop_grande);
        return std::unexpected(texte_service_injoignable);
    }
    return std::move(*reponse);
}

// The parse reports bad input as a discarded value, turned here into null; a caller cannot tell it
// from a literal null body.
JsonE2e corps_json_e2e(const std::string& corps) {
    auto j = commun::analyser_json_borne<JsonE2e>(corps);
    return j.is_discarded() ? JsonE2e() : std::move(j);
}

chiffrement::ReponseTransport requete_service_e2e(const ConnexionE2e& connexion, std::string_view methode,
                                                  std::string_view chemin,
                                                  const std::optional<JsonE2e>& corps) {
    auto reponse = requete_http_e2e(connexion, methode, chemin, corps, {});
    // The texts are compared by content. An oversized answer is folded into the
    // unreachable-service text, so this layer's callers do not see it as a separate case.
    if (!reponse)
        return std::unexpected(reponse.error() == texte_reponse_trop_grande
                                   ? std::string(texte_service_injoignable)
                                   : std::move(reponse.error()));
    chiffrement::ReponseService r;
    r.statut = static_cast<std::uint16_t>(reponse->statut);
    r.corps = corps_json_e2e(reponse->corps);
    return r;
}

chiffrement::ResultatService<JsonE2e> appeler_service_e2e(const ConnexionE2e& connexion,
                                                          std::string_view methode, std::string_view chemin,
                                                          const std::optional<JsonE2e>& corps) {
    return chiffrement::lire_reponse_service(requete_service_e2e(connexion, methode, chemin, corps));
}

}  // namespace tarvenn::e2e
