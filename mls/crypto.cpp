/*
 * Wraps OpenSSL into hashing, HMAC, HKDF, AES-128-GCM, random bytes and constant-time comparison.
 * The algorithm objects are fetched once and shared, while each MAC or cipher operation works on a
 * context of its own, so concurrent calls do not disturb each other. Key derivation is layered:
 * deriver_secret and deriver_secret_arbre go through etendre_avec_etiquette, which encodes a label
 * for etendre, which in turn chains hmac. Expansion and encryption report failure as an Erreur,
 * whereas aleatoire aborts.
 */
#include "mls/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace tarvenn::mls {

namespace {

// These deleters let unique_ptr release OpenSSL objects, so an early return frees whatever was
// acquired before it.
struct LibererMac {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct LibererMacCtx {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct LibererCipherCtx {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

struct LibererMd {
    void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};
struct LibererCipher {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};

// Algorithms are fetched once: a fetch by name at each use takes OpenSSL's global store lock, which
// threads sealing side by side would queue on.
const EVP_MD* sha256() {
    // The language runs this initialiser once even if several threads arrive together, and the
    // object then lives until the program ends.
    static const std::unique_ptr<EVP_MD, LibererMd> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return md.get();
}

// An HMAC-SHA-256 context with its digest set, copied for each MAC (a copy keeps the digest fetched).
const EVP_MAC_CTX* modele_hmac() {
    static const std::unique_ptr<EVP_MAC_CTX, LibererMacCtx> modele = [] {
        const std::unique_ptr<EVP_MAC, LibererMac> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        std::unique_ptr<EVP_MAC_CTX, LibererMacCtx> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
        char digest[] = "SHA256";
        // Length 0 makes OpenSSL measure the string itself.
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        // A context without its digest could not compute anything, so it is dropped and hmac sees
        // a null template.
        if (ctx && EVP_MAC_CTX_set_params(ctx.get(), params) != 1) ctx.reset();
        return ctx;
    }();
    return modele.get();
}

const EVP_CIPHER* aes_128_gcm() {
    static const std::unique_ptr<EVP_CIPHER, LibererCipher> c(
        EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr));
    return c.get();
}

}  // namespace

Octets hacher(Vue donnees) {
    Octets sortie(taille_hachage);
    unsigned int taille = 0;
    EVP_Digest(donnees.data(), donnees.size(), sortie.data(), &taille, sha256(), nullptr);
    return sortie;
}

Octets hmac(Vue cle, Vue donnees) {
    // HMAC pads its key with zeros, so an empty key equals a block of zeros; OpenSSL refuses empty keys.
    static const std::uint8_t zeros[taille_hachage] = {};
    if (cle.empty()) cle = Vue(zeros, sizeof zeros);
    const EVP_MAC_CTX* modele = modele_hmac();
    std::unique_ptr<EVP_MAC_CTX, LibererMacCtx> ctx(modele ? EVP_MAC_CTX_dup(modele) : nullptr);
    Octets sortie(taille_hachage);
    std::size_t taille = 0;
    // The null parameter list leaves the digest carried over from the template in force.
    if (!ctx || EVP_MAC_init(ctx.get(), cle.data(), cle.size(), nullptr) != 1 ||
        EVP_MAC_update(ctx.get(), donnees.data(), donnees.size()) != 1 ||
        EVP_MAC_final(ctx.get(), sortie.data(), &taille, sortie.size()) != 1) {
        // Only an allocation failure gets here; a MAC that matches nothing is the safe outcome.
        return Octets(taille_hachage, 0);
    }
    return sortie;
}

// HKDF-Extract: the salt is the HMAC key and the keying material is the message, so swapping the
// arguments gives another secret.
Octets extraire(Vue sel, Vue ikm) {
    return hmac(sel, ikm);
}

Resultat<Octets> etendre(Vue prk, Vue info, std::size_t longueur) {
    // The block counter is one byte starting at 1, which allows 255 blocks at most.
    if (longueur > 255 * taille_hachage) return std::unexpected(Erreur::TropLong);
    Octets sortie;
    // The last block may overshoot the requested length, and the extra room avoids a reallocation
    // for it.
    sortie.reserve(longueur + taille_hachage);
    Octets bloc;
    // Each block is the HMAC of the previous block, info and the counter; the first has no
    // previous block. With 32-byte blocks, a request for 40 bytes runs twice, collects 64 and is
    // cut back to 40.
    for (std::uint8_t compteur = 1; sortie.size() < longueur; ++compteur) {
        Octets entree = bloc;
        entree.insert(entree.end(), info.begin(), info.end());
        entree.push_back(compteur);
        bloc = hmac(prk, entree);
        sortie.insert(sortie.end(), bloc.begin(), bloc.end());
    }
    sortie.resize(longueur);
    return sortie;
}

Resultat<Octets> etendre_avec_etiquette(Vue secret, std::string_view etiquette, Vue contexte,
                                        std::uint16_t longueur) {
    Ecrivain e;
    // The output length is part of the derivation input, so asking for 16 bytes does not give the
    // first half of what asking for 32 gives.
    e.u16(longueur);
    std::string complete = "MLS 1.0 ";
    complete += etiquette;
    e.texte(complete);
    e.opaque(contexte);
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return etendre(secret, e.octets(), longueur);
}

Resultat<Octets> deriver_secret(Vue secret, std::string_view etiquette) {
    return etendre_avec_etiquette(secret, etiquette, {}, taille_hachage);
}

Resultat<Octets> deriver_secret_arbre(Vue secret, std::string_view etiquette, std::uint32_t generation,
                                      std::uint16_t longueur) {
    Ecrivain e;
    // The generation serves as the context, so one secret yields a different output for each
    // generation.
    e.u32(generation);
    return etendre_avec_etiquette(secret, etiquette, e.octets(), longueur);
}

Resultat<Octets> aead_chiffrer(Vue cle, Vue nonce, Vue aad, Vue clair) {
    if (cle.size() != taille_cle_aead || nonce.size() != taille_nonce_aead)
        return std::unexpected(Erreur::Crypto);
    std::unique_ptr<EVP_CIPHER_CTX, LibererCipherCtx> ctx(EVP_CIPHER_CTX_new());
    // GCM keeps the length of the plaintext and the tag goes right behind it: 10 bytes of text and
    // a 16-byte tag make 26.
    Octets sortie(clair.size() + taille_tag_aead);
    int n = 0;
    int fin = 0;
    // Additional data is fed with a null output, which authenticates it without encrypting it, and
    // has to precede the text. The tag exists only after the final call.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aes_128_gcm(), nullptr, cle.data(), nonce.data()) != 1 ||
        (!aad.empty() &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) ||
        EVP_EncryptUpdate(ctx.get(), sortie.data(), &n, clair.data(), static_cast<int>(clair.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), sortie.data() + n, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, taille_tag_aead, sortie.data() + clair.size()) !=
            1) {
        return std::unexpected(Erreur::Crypto);
    }
    return sortie;
}

Resultat<Octets> aead_dechiffrer(Vue cle, Vue nonce, Vue aad, Vue chiffre) {
    if (cle.size() != taille_cle_aead || nonce.size() != taille_nonce_aead)
        return std::unexpected(Erreur::Crypto);
    // Without this test a shorter input would make the subtraction below wrap around to a huge
    // size.
    if (chiffre.size() < taille_tag_aead) return std::unexpected(Erreur::Dechiffrement);
    const std::size_t taille = chiffre.size() - taille_tag_aead;
    std::uint8_t tag[taille_tag_aead];
    std::copy(chiffre.begin() + static_cast<std::ptrdiff_t>(taille), chiffre.end(), tag);
    std::unique_ptr<EVP_CIPHER_CTX, LibererCipherCtx> ctx(EVP_CIPHER_CTX_new());
    Octets sortie(taille);
    int n = 0;
    int fin = 0;
    // The expected tag must be set before the final call, which is the one that compares it.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), aes_128_gcm(), nullptr, cle.data(), nonce.data()) != 1 ||
        (!aad.empty() &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) ||
        EVP_DecryptUpdate(ctx.get(), sortie.data(), &n, chiffre.data(), static_cast<int>(taille)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, taille_tag_aead, tag) != 1) {
        return std::unexpected(Erreur::Crypto);
    }
    // Until this succeeds sortie holds unauthenticated plaintext, so it is discarded on a
    // mismatch. Only this step and a too short input give Erreur::Dechiffrement.
    if (EVP_DecryptFinal_ex(ctx.get(), sortie.data() + n, &fin) != 1)
        return std::unexpected(Erreur::Dechiffrement);
    return sortie;
}

Octets aleatoire(std::size_t n) {
    Octets sortie(n);
    if (n > 0 && RAND_bytes(sortie.data(), static_cast<int>(n)) != 1) {
        // No usable randomness: refuse to continue with predictable secrets.
        std::abort();
    }
    return sortie;
}

// The lengths are compared first, which also keeps CRYPTO_memcmp within both buffers. Only the
// comparison of the contents hides where they differ.
bool egaux_temps_constant(Vue a, Vue b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tarvenn::mls
