/*
 * Builds the account state from its configuration, HTTP engine and optional station road, and
 * zeroes a login token still held when that state is destroyed.
 */
#include "compte/etat_compte.h"

#include "interface/configuration.h"

#include <openssl/crypto.h>

namespace tarvenn::compte {

ConfigurationCompte configuration_compte_par_defaut() {
    const std::string domaine(interface::hote_web);
    return {"https://api." + domaine, "https://app." + domaine, domaine, std::nullopt};
}

EtatCompte::EtatCompte(ConfigurationCompte c, std::shared_ptr<execution::http::MoteurHttp> h,
                       std::shared_ptr<RoutePoste> p)
    : configuration(std::move(c)), http(std::move(h)), poste(std::move(p)) {}

EtatCompte::~EtatCompte() {
    if (connexion_verifiee) effacer_texte(connexion_verifiee->jeton);
}

void effacer_texte(std::string& texte) {
    // A plain memset could be optimised away here; the cleanse must come before clear(), while the
    // buffer is still reachable.
    OPENSSL_cleanse(texte.data(), texte.capacity());
    texte.clear();
}

}  // namespace tarvenn::compte
