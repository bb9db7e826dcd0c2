/*
 * Picks the trusted authorities from the environment, a variable set to nothing counting as unset.
 */
#include "execution/http/confiance_systeme.h"

#include <cstdlib>

namespace tarvenn::execution::http {

namespace {
std::optional<std::string> variable(const char* nom) {
    const char* v = std::getenv(nom);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}
}  // namespace

ConfianceSysteme ConfianceSysteme::depuis_environnement() {
    ConfianceSysteme c{variable("SSL_CERT_FILE"), variable("SSL_CERT_DIR")};
    // A folder alone also rules out the default: with just SSL_CERT_DIR set, `fichier` stays none.
    if (!c.fichier && !c.dossier) c.fichier = paquet_autorites_distribution;
    return c;
}

}  // namespace tarvenn::execution::http
