/*
 * Wipes key material held in byte strings, text and containers of them with OPENSSL_cleanse, a
 * write the compiler may not optimise away, before the containers are emptied.
 */
#include "mls/secret.h"

#include <openssl/crypto.h>

namespace tarvenn::mls {

void effacer_secret(Octets& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void effacer_secret(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// Each element is wiped while its buffer still exists; clear() alone would free the bytes as they
// stand.
void effacer_secret(std::vector<Octets>& secrets) {
    for (Octets& s : secrets)
        effacer_secret(s);
    secrets.clear();
}

void effacer_secret(std::vector<std::pair<Octets, Octets>>& entrees) {
    for (auto& [cle, valeur] : entrees) {
        effacer_secret(cle);
        effacer_secret(valeur);
    }
    entrees.clear();
}

}  // namespace tarvenn::mls
