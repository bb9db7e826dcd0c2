// The relay pairing and its commands.
#include "dorsaline/appairage_relais.h"

#include <fmt/format.h>

#include <cstdlib>

#include "coffre/echecs_sauvegarde.h"
#include "commun/bornes_textes.h"
#include "commun/json_analyse.h"
#include "commun/texte.h"
#include "commun/url.h"
#include "commun/version.h"
#include "dorsaline/appairage_stocke.h"
#include "dorsaline/etat_poste.h"
#include "dorsaline/lecture_json_relais.h"
#include "dorsaline/module_dorsaline.h"

namespace tarvenn::dorsaline {
namespace {

using commun::Json;

// The string `membre` of the object `nom`, when `nom` is an object holding one, cut to `caracteres`
// characters: the names go on to the vault's pairing, the snapshots and every later start.
std::optional<std::string> nom_dans(const Json& racine, std::string_view nom, std::string_view membre,
                                    std::size_t caracteres) {
    // A name that is missing or of the wrong type is simply none: it does not make the pairing
    // fail.
    const Json* objet = lecture::membre(racine, nom);
    if (!objet || !objet->is_object()) return std::nullopt;
    const Json* valeur = lecture::membre(*objet, membre);
    if (!valeur || !valeur->is_string()) return std::nullopt;
    return commun::borner_caracteres(valeur->get_ref<const std::string&>(), caracteres);
}

}  // namespace

// The arguments are taken by value so that they live in the coroutine's frame while it is
// suspended. Success is answered with a JSON null, failure with the pairing's own text.
asio::awaitable<cadre::ReponseCommande> commande_appairer(coeur::CoeurPartage c, std::string domaine,
                                                          std::string code, ClientRelais client) {
    auto appairage = appairer_relais(c, domaine, code, client);
    auto r = co_await std::move(appairage);
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return commun::Json();
}

std::optional<std::string> normaliser_code_relais(std::string_view texte) {
    // Separators and other characters are skipped, not refused: "ab12-cd34" gives "AB12CD34". The
    // length is checked after that, so "AB-12" has four characters left and gives none.
    std::string code;
    for (unsigned char x : texte) {
        if (x >= 'a' && x <= 'z')
            code += static_cast<char>(x - 'a' + 'A');
        else if ((x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9'))
            code += static_cast<char>(x);
    }
    if (code.size() != 8) return std::nullopt;
    return code;
}

std::string nom_appareil() {
    const char* valeur = std::getenv("COMPUTERNAME");
    // The name goes into a JSON body, which must be UTF-8, so an invalid value is replaced by the
    // same fallback as an unset one. A variable that is set but empty is returned empty.
    if (valeur && commun::est_utf8_valide(valeur)) return valeur;
    return "Poste";
}

// The code is inserted as given: the caller must have passed it through normaliser_code_relais.
std::string corps_appairage(std::string_view code, std::string_view nom) {
    Json appareil = Json::object();
    appareil["logiciel"] = "Tarvenn Phone";
    appareil["nom"] = std::string(nom);
    appareil["systeme"] = "linux";
    appareil["version"] = std::string(commun::version_programme);
    Json corps = Json::object();
    corps["appareil"] = std::move(appareil);
    corps["code"] = std::string(code);
    return corps.dump();
}

std::optional<coeur::Appairage> lire_reponse_appairage(std::string_view corps) {
    auto v = commun::analyser_json_strict(corps);
    if (!v || !v->is_object()) return std::nullopt;
    const Json* identifiant = lecture::membre(*v, "identifiant");
    const Json* cle = lecture::membre(*v, "cle");
    // The identifier and the key are required, and without both as strings the answer is
    // unreadable as a whole. The three names below are optional.
    if (!identifiant || !identifiant->is_string() || !cle || !cle->is_string()) return std::nullopt;
    coeur::Appairage a;
    a.identifiant = identifiant->get<std::string>();
    a.cle = cle->get<std::string>();
    namespace bornes = commun::bornes;
    a.cabinet = nom_dans(*v, "cabinet", "nom", bornes::libelle_caracteres);
    a.poste = nom_dans(*v, "poste", "libelle", bornes::libelle_caracteres);
    a.collaborateur = nom_dans(*v, "collaborateur", "nom", bornes::nom_caracteres);
    return a;
}

asio::awaitable<std::expected<void, std::string>> appairer_relais(coeur::CoeurPartage c, std::string adresse,
                                                                  std::string code, ClientRelais client) {
    // The address, the code and the client are checked in this order before anything is sent, so a
    // typing error costs no request to the relay.
    auto origine = commun::verifier_adresse_cabinet(adresse);
    if (!origine) co_return std::unexpected(std::move(origine.error()));
    auto normalise = normaliser_code_relais(code);
    if (!normalise) co_return std::unexpected(std::string(texte_code_huit));
    if (!client.moteur) co_return std::unexpected(std::string("Dorsaline injoignable (erreur réseau)"));

    execution::http::RequeteHttp requete;
    requete.methode = "POST";
    requete.url = fmt::format("{}{}/appairage", *origine, prefixe_relais);
    requete.corps = corps_appairage(*normalise, nom_appareil());
    requete.type_contenu = "application/json";
    requete.agent_utilisateur = client.agent;
    requete.limite_connexion = client.limite_connexion;
    requete.limite_totale = client.limite_totale;
    requete.fichier_ca_supplementaire = client.fichier_ca_supplementaire;
    requete.chemin_tel_quel = true;
    auto moteur = client.moteur;
    auto envoi = moteur->executer(requete);
    auto reponse = co_await std::move(envoi);
    // This branch means that no HTTP answer came back at all; an answer with a refusing status is
    // handled further down.
    if (!reponse)
        co_return std::unexpected(
            fmt::format("Dorsaline injoignable ({})", decrire_erreur_reseau(reponse.error())));
    const auto statut = static_cast<uint16_t>(reponse->statut);
    if (statut < 200 || statut > 299) {
        // These two statuses get texts specific to pairing; the other refusals go through the
        // check shared with the rest of the relay's answers.
        if (statut == 429) co_return std::unexpected(std::string(texte_trop_d_essais));
        if (statut == 404) co_return std::unexpected(std::string(texte_code_inconnu));
        auto refus = verifier_reponse_relais(ReponseRelais{statut, std::move(reponse->corps), std::nullopt});
        // The shared check may accept a status outside 200 to 299. There is then no error to read,
        // so the general refusal text is used in its place.
        co_return std::unexpected(refus ? std::string(texte_refus_relais) : std::move(refus.error().message));
    }
    auto appairage = lire_reponse_appairage(reponse->corps);
    if (!appairage) co_return std::unexpected(std::string(texte_appairage_illisible));
    // The origin is not part of the relay's answer as read here: it is the checked address, and it
    // must be filled in before the pairing is stored.
    appairage->origine = *origine;

    if (!c->coffre) co_return std::unexpected(std::string("Coffre indisponible."));
    // The vault is written before the pairing is installed in the core. In the other order, a
    // failed write would leave a pairing in use that the next start could not find.
    if (auto ecrit = c->coffre->ecrire_secret(element_appairage, json_appairage(*appairage)); !ecrit)
        co_return std::unexpected(std::move(ecrit.error()));
    installer_appairage(*c, std::move(*appairage));
    // The workstation's state is read at once with the new pairing, and the command answers only
    // after that. Nothing from this read is examined here, so the pairing still counts as done.
    auto lecture = relire_etat_poste(c, client);
    co_await std::move(lecture);
    co_return std::expected<void, std::string>{};
}

// Both handlers hold their own shared copy of the core, so they can run after this function has
// returned. Pairing is registered as a coroutine because it waits on the network; unpairing is
// ordinary blocking code.
void enregistrer_commandes_dorsaline(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                     ClientRelais client) {
    repartiteur.enregistrer("appairer", commandes::CorpsAsync([coeur, client](commandes::ContexteCommande,
                                                                              commandes::Arguments a) {
                                return commande_appairer(coeur, a.requis<std::string>("domaine"),
                                                         a.requis<std::string>("code"), client);
                            }));
    // The vault may wait on its unlock prompt: the work runs on the blocking pool. The pairing is forgotten
    // once its secret is gone; a queue that can be neither saved empty nor removed is answered with the
    // write's text (calling again tries again).
    repartiteur.enregistrer(
        "desappairer",
        commandes::sur_pool_bloquant([coeur](const commandes::ContexteCommande&,
                                             const commandes::Arguments&) -> cadre::ReponseCommande {
            // The tracker must exist before the pairing is forgotten, since its `fin()` callback
            // is handed to that step and `attendre` is called on it afterwards. An error from the
            // first step returns at once, without waiting for the saves.
            coffre::SuiviSauvegardes sauvegardes("tarvenn_phone_lib::dorsaline");
            if (auto r = oublier_appairage(*coeur, sauvegardes.fin()); !r)
                return std::unexpected(std::move(r.error()));
            if (auto r = sauvegardes.attendre(coeur->ecrivain); !r)
                return std::unexpected(std::move(r.error()));
            return commun::Json();
        }));
}

}  // namespace tarvenn::dorsaline
