// The identification API's client: key checks, the shared GET and the caller look-up, the key commands.
#include "dorsaline/identification/api_identification.h"

#include <fmt/format.h>

#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "commun/texte.h"
#include "commun/url.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/identification/annuaire_cabinet.h"
#include "dorsaline/module_dorsaline.h"
#include "reglages/reglages.h"

namespace tarvenn::dorsaline {

// Every request to the identification API goes out through one bearer-authenticated GET, and its
// failures become either a status with a French text or a transport message. A look-up builds its
// URL, passes through that GET and hands the body to the JSON reader. The key lives in two places,
// the vault and a slot in the core: saving writes the vault first, then the slot, then reloads the
// directory. Testing a number reads only the slot and the settings, and turns each outcome into a
// card, a null or a sentence.
ClientIdentificationPartage construire_client_identification(
    std::shared_ptr<execution::http::MoteurHttp> moteur,
    std::optional<std::string> fichier_ca_supplementaire) {
    auto client = std::make_shared<ClientIdentification>();
    client->moteur = std::move(moteur);
    client->fichier_ca_supplementaire = std::move(fichier_ca_supplementaire);
    return client;
}

// Trimming comes first, so a key pasted with a trailing newline passes, and the limit applies to
// what remains: 512 bytes are accepted, 513 refused.
std::expected<std::string, std::string> verifier_cle_api(std::string_view texte) {
    const auto cle = commun::rogner(texte);
    if (cle.empty()) return std::unexpected(std::string(texte_cle_vide));
    if (cle.size() > cle_api_max) return std::unexpected(std::string(texte_cle_illisible));
    // Only visible ASCII passes, since the key is later joined to "Bearer " in a header, where an
    // inner space or line break would change the request. The test is per byte: a UTF-8 "é" is
    // 0xC3 0xA9, both above 0x7E, so it is refused.
    for (unsigned char c : cle)
        if (c < 0x21 || c > 0x7E) return std::unexpected(std::string(texte_cle_illisible));
    return std::string(cle);
}

// A failed vault read, an absent item and a key that breaks the form rules all give the same empty
// result, so callers cannot tell them apart.
std::optional<std::string> charger_cle_identification(Coffre& coffre) {
    auto lue = coffre.charger_secret(nom_secret_identification);
    if (!lue || !*lue) return std::nullopt;
    auto cle = verifier_cle_api(**lue);
    if (!cle) return std::nullopt;
    return std::move(*cle);
}

std::string texte_statut_identification(uint16_t statut) {
    switch (statut) {
        case 401:
            return "Clé d'API refusée par Dorsaline (inconnue ou révoquée).";
        case 403:
            return "Refus de Dorsaline : la clé doit porter la seule portée « telephonie:identifier », et "
                   "« afficher le nom de l'appelant » doit être activé (Téléphonie › Postes).";
        case 404:
            return fmt::format(
                "Adresse de l'API introuvable : utilisez l'adresse de Dorsaline ({}), pas celle du cabinet.",
                adresse_identification_par_defaut);
        case 429:
            return "Trop d'identifications pour cette clé : réessayez dans une minute.";
        // What has no case of its own lands here: 503 reads as unavailable, while 302 or 418 reads
        // as an unexpected answer.
        default:
            return statut >= 500 ? "Dorsaline est momentanément indisponible."
                                 : "Réponse inattendue de Dorsaline.";
    }
}

asio::awaitable<std::expected<std::string, ErreurRelais>> requete_api_identification(
    ClientIdentificationPartage client, std::string url, std::string cle) {
    execution::http::RequeteHttp requete;
    requete.methode = "GET";
    requete.url = std::move(url);
    requete.en_tetes = {{"authorization", "Bearer " + cle}, {"accept", "application/json"}};
    requete.agent_utilisateur = client->agent;
    requete.limite_connexion = client->limite_connexion;
    requete.limite_totale = client->limite_totale;
    requete.fichier_ca_supplementaire = client->fichier_ca_supplementaire;
    // The address comes from the settings and the key travels in a header, so a plain http address
    // must not be allowed to carry it.
    requete.https_seulement = true;
    auto moteur = client->moteur;
    auto envoi = moteur->executer(std::move(requete));
    auto resultat = co_await std::move(envoi);
    if (!resultat) {
        // An answer whose status arrived: a success cut short is an incomplete answer, any other status
        // reads as that status.
        if (const auto recu = resultat.error().statut_recu) {
            if (*recu < 200 || *recu > 299) {
                // A 401 whose body was cut short still reports the refused key, which tells the
                // user more than a network error would.
                const auto statut = static_cast<uint16_t>(*recu);
                co_return std::unexpected(erreur_relais(statut, texte_statut_identification(statut)));
            }
            ErreurRelais e;
            e.message = texte_reponse_incomplete;
            co_return std::unexpected(std::move(e));
        }
        ErreurRelais e;
        const auto genre = resultat.error().genre;
        // `tester_identification` recognises the certificate case by comparing this message with
        // the same constant, so both places must keep using it.
        e.message = genre == execution::http::GenreErreurHttp::delai_depasse ? texte_delai_depasse
                    : genre == execution::http::GenreErreurHttp::certificat
                        ? texte_dorsaline_certificat_refuse
                        : texte_dorsaline_injoignable;
        co_return std::unexpected(std::move(e));
    }
    const auto statut = static_cast<uint16_t>(resultat->statut);
    if (statut < 200 || statut > 299)
        co_return std::unexpected(erreur_relais(statut, texte_statut_identification(statut)));
    co_return std::move(resultat->corps);
}

asio::awaitable<std::expected<std::optional<ClientAppelant>, ErreurRelais>> rechercher_appelant_api(
    ClientIdentificationPartage client, std::string adresse, std::string cle, std::string numero) {
    // The number is percent-encoded because a raw `+` in a query is commonly read as a space.
    auto url = fmt::format("{}/api/caller-id?numero={}", adresse, commun::encoder_composant_url(numero));
    auto envoi = requete_api_identification(client, url, cle);
    auto corps = co_await std::move(envoi);
    if (!corps) co_return std::unexpected(std::move(corps.error()));
    auto reponse = lire_reponse_identification(*corps);
    // An unreadable body is reported with status 200, which `tester_identification` then words
    // through the status table's default: "Réponse inattendue de Dorsaline."
    if (!reponse) co_return std::unexpected(erreur_relais(200, texte_reponse_illisible));
    // Somebody is known only if the flag is true and a client came with it; either one missing is
    // a normal empty result, not an error.
    if (!reponse->trouve || !reponse->client) co_return std::optional<ClientAppelant>{};
    co_return std::move(reponse->client);
}

asio::awaitable<std::expected<void, std::string>> enregistrer_cle_identification(
    coeur::CoeurPartage c, ClientIdentificationPartage client, std::string cle) {
    std::optional<std::string> nouvelle;
    // Blank is tested before `verifier_cle_api`, which would refuse it as empty, because here it
    // means deletion. A vault failure in either branch returns before the core's slot is touched,
    // so the slot keeps its previous key.
    if (commun::rogner(cle).empty()) {
        if (auto r = c->coffre->effacer_secret(nom_secret_identification); !r)
            co_return std::unexpected(r.error());
    } else {
        auto verifiee = verifier_cle_api(cle);
        if (!verifiee) co_return std::unexpected(verifiee.error());
        if (auto r = c->coffre->ecrire_secret(nom_secret_identification, *verifiee); !r)
            co_return std::unexpected(r.error());
        nouvelle = std::move(*verifiee);
    }
    // After a deletion `nouvelle` is still empty, so this same assignment clears the slot.
    coeur::modifier_et_publier(*c, cle_identification(*c),
                               [&](std::optional<std::string>& fente) { fente = std::move(nouvelle); });
    // The reload has to follow the slot update, since the directory is fetched with the current
    // key. It returns nothing, so a failed reload does not turn a saved key into an error.
    auto chargement = charger_annuaire_cabinet(c, client);
    co_await std::move(chargement);
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<commun::Json, std::string>> tester_identification(
    coeur::CoeurPartage c, ClientIdentificationPartage client, std::string numero) {
    const auto cle = copie_cle_identification(*c);
    if (!cle) co_return std::unexpected(std::string(texte_aucune_cle));
    const auto reglages = coeur::copie_reglages(*c);
    const std::string& adresse = reglages.adresse_identification;
    const std::string& indicatif = reglages.indicatif;
    auto normalise = coeur::normaliser_numero(numero, indicatif);
    if (!normalise) co_return std::unexpected(std::string(coeur::texte_numero_invalide));
    auto recherche = rechercher_appelant_api(client, adresse, *cle, *normalise);
    auto resultat = co_await std::move(recherche);
    if (!resultat) {
        // A status wins over the message and is worded again from the table. Without one, the
        // certificate refusal gets its own sentence and any other transport failure is quoted in
        // brackets.
        if (resultat.error().statut)
            co_return std::unexpected(texte_statut_identification(*resultat.error().statut));
        if (resultat.error().message == texte_dorsaline_certificat_refuse)
            co_return std::unexpected(std::string(
                "Certificat de Dorsaline refusé : connexion non sûre, la clé n'a pas été envoyée."));
        co_return std::unexpected(fmt::format("Dorsaline ne répond pas ({}).", resultat.error().message));
    }
    if (!*resultat) co_return commun::Json(nullptr);
    co_return commun::Json(json_contact_client(**resultat));
}

}  // namespace tarvenn::dorsaline
