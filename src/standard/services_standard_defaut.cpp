// The services' plain behaviour: the vault's switch account item, the relay address check, and the
// station tables the phone API needs when no station subsystem supplies its own.
#include "standard/services_standard_defaut.h"

#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/json_analyse.h"
#include "journal/journal.h"
#include "standard/acces_standard.h"
#include "standard/client_standard.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"

namespace tarvenn::standard {

// Keeps the switch account in the vault as one JSON text, normalises and checks it, and answers
// the other services with fixed or minimal results. Loading and writing share the item name and
// the keys serveur, utilisateur and motDePasse, so a change on one side must be made on the other.
// The end-of-session check loads the account first, because its user name selects the ended
// session, then clears the occupant and publishes the state.
std::optional<moteur::CompteStandard> ServicesStandard::charger_compte_standard(coeur::Coeur& c) {
    if (!c.coffre) return std::nullopt;
    auto texte = c.coffre->charger_secret(element_compte_standard);
    // Two levels are tested: the read may fail, or succeed with nothing stored. Both mean no
    // account.
    if (!texte || !*texte) return std::nullopt;
    auto doc = commun::analyser_json_strict(**texte);
    if (!doc || !doc->is_object()) return std::nullopt;
    moteur::CompteStandard compte;
    for (auto [cle, cible] :
         {std::pair{"serveur", &compte.serveur}, std::pair{"utilisateur", &compte.utilisateur},
          std::pair{"motDePasse", &compte.motDePasse}}) {
        auto it = doc->find(cle);
        // One missing or non-string key rejects the whole account. An empty string passes here and
        // is left to verifier_compte_standard.
        if (it == doc->end() || !it->is_string()) return std::nullopt;
        *cible = it->get<std::string>();
    }
    return compte;
}

moteur::CompteStandard ServicesStandard::schema_sip(moteur::CompteStandard compte) {
    // At most one prefix is removed, in lower case only: "sips:pbx" loses 5 characters and gives
    // "pbx", while "SIP:pbx" stays as it is.
    if (compte.serveur.starts_with("sips:"))
        compte.serveur.erase(0, 5);
    else if (compte.serveur.starts_with("sip:"))
        compte.serveur.erase(0, 4);
    return compte;
}

std::optional<std::string> ServicesStandard::verifier_compte_standard(const moteur::CompteStandard& compte) {
    if (compte.serveur.empty() || compte.utilisateur.empty() || compte.motDePasse.empty())
        return "Compte du standard incomplet.";
    return std::nullopt;
}

asio::awaitable<std::optional<std::string>> ServicesStandard::ecrire_compte_standard(
    coeur::CoeurPartage c, moteur::CompteStandard compte) {
    if (!c->coffre) co_return std::string("Coffre indisponible.");
    nlohmann::ordered_json o;
    o["serveur"] = compte.serveur;
    o["utilisateur"] = compte.utilisateur;
    o["motDePasse"] = compte.motDePasse;
    auto ecrit = c->coffre->ecrire_secret(element_compte_standard, o.dump());
    // The vault's own error text becomes the message; an empty result means the account was
    // written.
    if (!ecrit) co_return ecrit.error();
    co_return std::nullopt;
}

std::optional<nlohmann::ordered_json> ServicesStandard::lire_bloc_chiffrement(
    const nlohmann::ordered_json& document) {
    if (!document.is_object()) return std::nullopt;
    auto it = document.find("chiffrement");
    if (it == document.end() || !it->is_object()) return std::nullopt;
    return *it;
}

void ServicesStandard::adopter_chiffrement_standard(coeur::Coeur&, const nlohmann::ordered_json&,
                                                    const moteur::CompteStandard&, bool) {}

asio::awaitable<std::expected<void, std::string>> ServicesStandard::appairer_relais(coeur::CoeurPartage,
                                                                                    std::string,
                                                                                    std::string) {
    co_return std::unexpected(
        std::string("Code inconnu, expiré ou déjà utilisé. Générez-en un nouveau dans Dorsaline."));
}

void ServicesStandard::recalculer_annuaire_derive(coeur::Coeur& c) {
    bool fermee = false;
    {
        // The lock ends with this block, before noter_sortie_fermee is called, so the two never
        // overlap. Without a directory the flag stays false.
        auto cache = cache_standard(c).verrouiller();
        const auto* annuaire = (*cache)->annuaire();
        fermee = annuaire && annuaire->sortie.actifs == false;
    }
    coeur::noter_sortie_fermee(c, fermee);
}

bool ServicesStandard::verifier_fin_session_occupant(coeur::Coeur& c) {
    auto compte = charger_compte_standard(c);
    // The account test comes first: with no account there is no user name to look up, and the
    // ended session is not asked for.
    if (!compte || !prendre_fin_session_occupant(compte->utilisateur)) return false;
    // The outcome of the erasure goes to noter_suppression and does not stop the steps below.
    if (c.coffre)
        coffre::noter_suppression("tarvenn_phone_lib::standard", element_occupant_poste,
                                  c.coffre->effacer_secret(element_occupant_poste));
    // oublier_occupant does not publish, so the state is published after it and reflects the
    // change.
    oublier_occupant(c);
    coeur::publier_etat(c);
    return true;
}

bool ServicesStandard::poste_occupe_par_membre(coeur::Coeur&) {
    return false;
}

}  // namespace tarvenn::standard
