// The update commands: the manifest fetched as information for the interface (nothing is verified here),
// addresses kept to the update folder and the download page.
#include "maj/commandes_maj.h"

#include "bureau/adresses_permises.h"
#include "bureau/ouvreur.h"
#include "commun/json_analyse.h"
#include "maj/configuration_maj.h"

#include <chrono>

namespace tarvenn {
namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;
using commun::Json;
namespace http = execution::http;

// Answers with an object holding versionLocale and the parsed manifeste, or with a text saying
// what failed. The context comes by value, since a reference could dangle once the coroutine is
// suspended.
asio::awaitable<ReponseCommande> manifeste_maj(ContexteCommande contexte, Arguments) {
    const ConfigurationMaj configuration = configuration_maj(*contexte.etats);
    // Held in the coroutine's frame, this pointer keeps the engine alive until the request has
    // ended.
    auto moteur = moteur_http_partage(*contexte.etats);
    http::RequeteHttp requete;
    requete.url = configuration.adresse_manifeste();
    requete.limite_totale = std::chrono::seconds(8);
    requete.fichier_ca_supplementaire = configuration.fichier_ca;
    requete.https_seulement = requete.url.starts_with("https://");
    auto envoi = moteur->executer(std::move(requete));
    http::ResultatHttp resultat = co_await std::move(envoi);
    if (!resultat)
        co_return std::unexpected(
            texte_echec_requete_maj(resultat.error(), configuration.adresse_manifeste()));
    // A 404 or 503 stops here with its number in the text; a 304 goes on, and its body must then
    // parse as JSON.
    if (resultat->statut >= 400 && resultat->statut <= 599)
        co_return std::unexpected("erreur HTTP " + std::to_string(resultat->statut) + " pour " +
                                  configuration.adresse_manifeste());
    Json manifeste = commun::analyser_json_borne<Json>(resultat->corps);
    if (manifeste.is_discarded())
        co_return std::unexpected(std::string("manifeste illisible : ce n'est pas du JSON"));
    Json reponse = Json::object();
    reponse["versionLocale"] = configuration.version_locale;
    reponse["manifeste"] = std::move(manifeste);
    co_return reponse;
}

ReponseCommande ouvrir_maj(const ContexteCommande& contexte, const Arguments& arguments) {
    const ConfigurationMaj configuration = configuration_maj(*contexte.etats);
    auto adresse = adresse_maj_permise(configuration.dossier, configuration.page_telechargement,
                                       arguments.requis<std::string>("url"), true);
    if (!adresse) return std::unexpected(std::move(adresse.error()));
    // What is opened is the address the check returned, not the raw argument.
    auto ouvert = ouvreur(*contexte.etats)->ouvrir(*adresse);
    if (!ouvert) return std::unexpected(std::move(ouvert.error()));
    return Json();
}

// The address is checked first, so a refused one gets its own error text; an accepted one still
// ends in texte_maj_android. No path installs anything.
asio::awaitable<ReponseCommande> installer_maj(ContexteCommande contexte, Arguments arguments) {
    const ConfigurationMaj configuration = configuration_maj(*contexte.etats);
    auto adresse = adresse_maj_permise(configuration.dossier, configuration.page_telechargement,
                                       arguments.requis<std::string>("url"), false);
    if (!adresse) co_return std::unexpected(std::move(adresse.error()));
    co_return std::unexpected(std::string(texte_maj_android));
}

asio::awaitable<ReponseCommande> etat_maj(ContexteCommande, Arguments) {
    co_return std::unexpected(std::string(texte_maj_android));
}

}  // namespace

std::shared_ptr<http::MoteurHttp> moteur_http_partage(cadre::EtatsApplication& etats) {
    if (auto moteur = etats.obtenir<http::MoteurHttp>()) return moteur;
    etats.placer(std::make_shared<http::MoteurHttp>());
    // Read back from the states, so the caller gets the engine they hold rather than one made on
    // the side.
    return etats.obtenir<http::MoteurHttp>();
}

// The wrapper follows the handler's form: CorpsSync for ouvrir_maj, which returns its reply
// directly, CorpsAsync for the coroutines.
void enregistrer_commandes_maj(commandes::Repartiteur& repartiteur) {
    repartiteur.enregistrer("manifeste_maj", commandes::CorpsAsync(manifeste_maj));
    repartiteur.enregistrer("ouvrir_maj", commandes::CorpsSync(ouvrir_maj));
    repartiteur.enregistrer("installer_maj", commandes::CorpsAsync(installer_maj));
    repartiteur.enregistrer("etat_maj", commandes::CorpsAsync(etat_maj));
}

}  // namespace tarvenn
