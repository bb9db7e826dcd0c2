// Listing and switching the station's lines.
#include "standard/lignes_poste.h"

#include "commun/json_analyse.h"
#include "standard/annuaire_standard.h"
#include "standard/erreur_transport.h"

namespace tarvenn::standard {

namespace {
// Lists the station's lines and switches one on or off over HTTP, answering with JSON or a French
// error text. Both commands take the same path: base_api_standard gives the endpoint and the
// account, requete_lignes_standard sends the request, and lire_reponse_lignes turns the body into
// lines. Each step returns an std::expected, so the first refusal ends the command with its own
// text. A switch also waits for the directory to be read again before it answers.
constexpr std::string_view suffixe_appairage = "/postes/appairage";
constexpr const char* texte_illisible = "Réponse du standard illisible.";
}  // namespace

std::expected<std::pair<std::string, moteur::CompteStandard>, std::string> base_api_standard(
    ClientStandard& s) {
    const auto& adresse = s.configuration.adresse_appairage;
    // A match proves that the address holds at least the suffix's 17 characters, so the
    // subtraction below cannot wrap. For example, "X/postes/appairage" becomes "X/postes/lignes".
    if (adresse.size() <= 16 || !adresse.ends_with(suffixe_appairage))
        return std::unexpected(std::string("« Mes lignes » n'est pas disponible dans cette version."));
    std::string endpoint = adresse.substr(0, adresse.size() - suffixe_appairage.size()) + "/postes/lignes";
    auto compte = s.services->charger_compte_standard(*s.coeur);
    if (!compte) return std::unexpected(std::string(texte_poste_non_relie));
    return std::pair{std::move(endpoint), std::move(*compte)};
}

std::string message_erreur_standard(uint16_t statut) {
    switch (statut) {
        case 401:
            return "Le standard ne reconnaît plus ce poste : refaites l'appairage avec un nouveau code.";
        case 404:
            return "Cette agence n'est pas une ligne de ce poste.";
        case 409:
            return "Ce poste est déclaré par le cabinet : ses lignes se règlent dans la console.";
        case 429:
            return "Trop d'essais : réessayez dans une minute.";
        // Also reached by transport failures, which have no status and are passed in as 503.
        default:
            return "Le standard ne répond pas : votre choix n'est pas enregistré, réessayez.";
    }
}

std::expected<std::vector<LignePoste>, std::string> lire_reponse_lignes(std::string_view corps) {
    std::size_t debut = corps.find_first_not_of(" \t\n\r");
    // An empty or blank body gives npos, which must be tested before indexing. Scalars such as
    // `null` are refused here, before any parsing.
    if (debut == std::string_view::npos || (corps[debut] != '[' && corps[debut] != '{'))
        return std::unexpected(std::string(texte_illisible));
    auto doc = commun::analyser_json_strict(corps, commun::DoublonsJson::gardes);
    if (!doc) return std::unexpected(std::string(texte_illisible));
    // Points into `doc`, either at its root or at its `lignes` member, so `doc` has to stay alive
    // until the lines have been read.
    const nlohmann::ordered_json* tableau = &*doc;
    if (doc->is_object()) {
        auto it = doc->find("lignes");
        if (it == doc->end()) return std::unexpected(std::string(texte_illisible));
        tableau = &*it;
    }
    auto lignes = lire_lignes(*tableau);
    if (!lignes) return std::unexpected(std::string(texte_illisible));
    return std::move(*lignes);
}

// The parameters are taken by value so that the coroutine's frame owns them while it is suspended.
// Whether `bascule` is set decides both the method and the presence of a body.
asio::awaitable<std::expected<std::vector<LignePoste>, std::string>> requete_lignes_standard(
    std::string endpoint, ClientHttp client, moteur::CompteStandard compte,
    std::optional<BasculeLigne> bascule) {
    auto requete = preparer_requete_standard(client, bascule ? "POST" : "GET", endpoint);
    if (bascule) {
        nlohmann::json corps = {{"active", bascule->active}, {"etablissement", bascule->etablissement}};
        ajouter_corps_json(requete, json_trie_compact(corps));
    }
    requete.http.en_tetes.emplace_back("authorization", autorisation_basique(compte));
    auto envoi = envoyer_brut(std::move(requete));
    execution::http::ResultatHttp reponse = co_await std::move(envoi);
    // Without a response there is no status to translate. A certificate refusal keeps its own
    // text, and the other failures share the default one.
    if (!reponse) {
        if (reponse.error().genre == execution::http::GenreErreurHttp::certificat)
            co_return std::unexpected(std::string(texte_certificat_standard_refuse));
        co_return std::unexpected(message_erreur_standard(503));
    }
    // Any 2xx passes, but its body must still be readable: a 204 with an empty body gets through
    // here and is then refused by lire_reponse_lignes.
    if (reponse->statut < 200 || reponse->statut > 299)
        co_return std::unexpected(message_erreur_standard(static_cast<uint16_t>(reponse->statut)));
    co_return lire_reponse_lignes(reponse->corps);
}

asio::awaitable<std::expected<commun::Json, std::string>> lignes_poste(ClientStandardPartage s) {
    auto base = base_api_standard(*s);
    if (!base) co_return std::unexpected(base.error());
    auto envoi = requete_lignes_standard(base->first, client_http_appairage(*s), base->second, std::nullopt);
    std::expected<std::vector<LignePoste>, std::string> lignes = co_await std::move(envoi);
    if (!lignes) co_return std::unexpected(lignes.error());
    co_return json_lignes(*lignes);
}

asio::awaitable<std::expected<commun::Json, std::string>> basculer_ligne_poste(ClientStandardPartage s,
                                                                               std::string etablissement,
                                                                               bool active) {
    auto base = base_api_standard(*s);
    if (!base) co_return std::unexpected(base.error());
    auto envoi = requete_lignes_standard(base->first, client_http_appairage(*s), base->second,
                                         BasculeLigne{std::move(etablissement), active});
    std::expected<std::vector<LignePoste>, std::string> lignes = co_await std::move(envoi);
    if (!lignes) co_return std::unexpected(lignes.error());
    // Reached only once the switch has succeeded. The lines returned are those of the switch's own
    // answer, not of this second reading.
    auto relecture = relire_annuaire_standard(s);
    (void)co_await std::move(relecture);
    co_return json_lignes(*lignes);
}

}  // namespace tarvenn::standard
