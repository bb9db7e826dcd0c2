// Accounts and encryption policy taken from the engine supervision.
#include "standard/services_standard_supervision.h"

#include "supervision/comptes.h"
#include "supervision/comptes_standard.h"
#include "supervision/confiance_tls.h"

namespace tarvenn::standard {

// Forwards the account and encryption services to the supervision's free functions, converting
// between its types and the JSON that the base interface uses. The vault is checked here before it
// is dereferenced, and encryption blocks are parsed by the supervision on the way in.
std::optional<moteur::CompteStandard> ServicesStandardSupervision::charger_compte_standard(coeur::Coeur& c) {
    if (!c.coffre) return std::nullopt;
    return supervision::charger_compte_standard(*c.coffre);
}

moteur::CompteStandard ServicesStandardSupervision::schema_sip(moteur::CompteStandard compte) {
    return supervision::schema_sip(std::move(compte));
}

std::optional<std::string> ServicesStandardSupervision::verifier_compte_standard(
    const moteur::CompteStandard& compte) {
    return supervision::verifier_compte_standard(compte);
}

asio::awaitable<std::optional<std::string>> ServicesStandardSupervision::ecrire_compte_standard(
    coeur::CoeurPartage c, moteur::CompteStandard compte) {
    auto sauvegarde = supervision::ecrire_compte_standard(c, compte);
    std::optional<std::string> message = co_await std::move(sauvegarde);
    co_return message;
}

std::optional<nlohmann::ordered_json> ServicesStandardSupervision::lire_bloc_chiffrement(
    const nlohmann::ordered_json& document) {
    auto bloc = supervision::lire_bloc_chiffrement(document);
    // A block that the supervision cannot parse gives none. Otherwise the parsed block is written
    // back to JSON, so the caller gets the supervision's form and not the raw member.
    if (!bloc) return std::nullopt;
    return supervision::json_bloc_chiffrement(*bloc);
}

void ServicesStandardSupervision::adopter_chiffrement_standard(coeur::Coeur& c,
                                                               const nlohmann::ordered_json& bloc,
                                                               const moteur::CompteStandard& compte,
                                                               bool redemarrage_permis) {
    auto lu = supervision::lire_objet_bloc(bloc);
    // An unreadable block is dropped without a message, and nothing is adopted from it.
    if (!lu) return;
    // Just the server and user name of the account are passed on; the password stays out of this
    // call.
    supervision::adopter_chiffrement_standard(c, *lu, compte.serveur, compte.utilisateur, redemarrage_permis);
}

}  // namespace tarvenn::standard
