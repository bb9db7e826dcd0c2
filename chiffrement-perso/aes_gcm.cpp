/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP interface. Both directions
 * check the sizes, then run a chain of EVP calls joined by &&, so that the first failing step
 * stops the rest and the caller gets nullopt. The sealed form is the ciphertext followed by its
 * tag; the nonce is not in it, so the caller has to keep it.
 */
#include "chiffrement-perso/aes_gcm.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace tarvenn::chiffrement {

namespace {

struct LibererContexte {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Contexte = std::unique_ptr<EVP_CIPHER_CTX, LibererContexte>;

// EVP takes lengths as int, so the text and associated data together must fit in INT_MAX for the
// later casts to keep their value. It reads key and nonce through bare pointers, hence the exact
// sizes.
bool tailles_valides(Vue cle, Vue nonce, std::size_t longueurs) {
    return cle.size() == taille_cle_aes_gcm && nonce.size() == taille_nonce_aes_gcm &&
           longueurs <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

std::optional<Octets> chiffrer_aes_gcm(Vue cle, Vue nonce, Vue associees, Vue clair) {
    if (!tailles_valides(cle, nonce, clair.size() + associees.size())) return std::nullopt;
    Contexte ctx(EVP_CIPHER_CTX_new());
    // GCM adds no padding: the ciphertext is as long as the plaintext, and the tag fills the bytes
    // after it.
    Octets sortie(clair.size() + taille_etiquette_aes_gcm);
    int n = 0;
    int fin = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cle.data(), nonce.data()) == 1 &&
        (associees.empty() || EVP_EncryptUpdate(ctx.get(), nullptr, &n, associees.data(),
                                                static_cast<int>(associees.size())) == 1) &&
        EVP_EncryptUpdate(ctx.get(), sortie.data(), &n, clair.data(), static_cast<int>(clair.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), sortie.data() + n, &fin) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(taille_etiquette_aes_gcm),
                            sortie.data() + clair.size()) == 1;
    if (!ok) return std::nullopt;
    return sortie;
}

std::optional<Octets> dechiffrer_aes_gcm(Vue cle, Vue nonce, Vue associees, Vue chiffre_et_etiquette) {
    // The length is tested first, since the subtraction below would wrap around on an input
    // shorter than a tag.
    if (chiffre_et_etiquette.size() < taille_etiquette_aes_gcm ||
        !tailles_valides(cle, nonce, chiffre_et_etiquette.size() + associees.size()))
        return std::nullopt;
    const std::size_t taille = chiffre_et_etiquette.size() - taille_etiquette_aes_gcm;
    Octets etiquette(chiffre_et_etiquette.begin() + static_cast<std::ptrdiff_t>(taille),
                     chiffre_et_etiquette.end());
    Contexte ctx(EVP_CIPHER_CTX_new());
    Octets clair(taille);
    int n = 0;
    int fin = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cle.data(), nonce.data()) == 1 &&
        (associees.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &n, associees.data(),
                                                static_cast<int>(associees.size())) == 1) &&
        EVP_DecryptUpdate(ctx.get(), clair.data(), &n, chiffre_et_etiquette.data(),
                          static_cast<int>(taille)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(etiquette.size()),
                            etiquette.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), clair.data() + n, &fin) == 1;
    if (!ok) {
        // The update call has written plaintext before the final call checks the tag, so a refused
        // message leaves unauthenticated bytes to wipe here.
        effacer_secret(clair);
        return std::nullopt;
    }
    return clair;
}

}  // namespace tarvenn::chiffrement
