/*
 * Wraps OpenSSL for X25519 key agreement and Ed25519 signatures on raw 32-byte keys. Generated or
 * imported pairs keep the parsed OpenSSL key beside the raw bytes. Agreement and signing reuse
 * that parsed key after checking that it still matches the private bytes, and parse the bytes
 * again otherwise. Verification first tests the public key with its own big-number arithmetic,
 * using curve constants that are built once and shared, and then hands the signature to OpenSSL.
 */
#include "mls/asymetrique.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "mls/crypto.h"

namespace tarvenn::mls {

namespace {

// These deleters let unique_ptr release OpenSSL objects on each return path, early error returns
// included.
struct LibererCle {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LibererCtx {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct LibererMdCtx {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct LibererBn {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct LibererBnCtx {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Cle = std::unique_ptr<EVP_PKEY, LibererCle>;
using Bn = std::unique_ptr<BIGNUM, LibererBn>;

// Gives a null pointer when OpenSSL rejects the bytes, so callers test the result before using it.
Cle cle_privee(int type, Vue privee) {
    return Cle(EVP_PKEY_new_raw_private_key(type, nullptr, privee.data(), privee.size()));
}

Cle cle_publique(int type, Vue publique) {
    return Cle(EVP_PKEY_new_raw_public_key(type, nullptr, publique.data(), publique.size()));
}

Resultat<Octets> publique_brute(const EVP_PKEY* cle) {
    Octets sortie(32);
    // taille goes in as the buffer capacity and comes back as the length written, which is why it
    // is compared with 32 afterwards.
    std::size_t taille = sortie.size();
    if (EVP_PKEY_get_raw_public_key(cle, sortie.data(), &taille) != 1 || taille != 32)
        return std::unexpected(Erreur::Crypto);
    return sortie;
}

// The pair of `privee` with the parsed key kept beside it.
Resultat<PaireCles> paire_parsee(int type, Octets privee) {
    // Parsing has to come before privee is moved into the result below.
    Cle cle = cle_privee(type, privee);
    if (!cle) return std::unexpected(Erreur::Crypto);
    auto publique = publique_brute(cle.get());
    if (!publique) return std::unexpected(publique.error());
    // release() gives up ownership and CleEvp takes it over with the same deleter, so the key is
    // not freed when the local pointer goes away.
    return PaireCles{std::move(privee), std::move(*publique), CleEvp(cle.release(), LibererCle{})};
}

// Draws fresh random bytes until a pair can be built, so callers have no error to test.
PaireCles generer(int type) {
    for (;;) {
        auto paire = paire_parsee(type, aleatoire(32));
        if (paire) return std::move(*paire);
    }
}

// True when the parsed key `cle` is the one of the raw private bytes `privee`: a pair whose bytes were
// replaced after it was made falls back to parsing them again.
bool cle_parsee_de(const EVP_PKEY* cle, Vue privee) {
    if (!cle) return false;
    std::uint8_t brut[32];
    std::size_t taille = sizeof brut;
    // The size test comes first and stops the chain, so the comparison never reads past the end of
    // privee. CRYPTO_memcmp takes the same time wherever the bytes differ.
    const bool egal = privee.size() == sizeof brut && EVP_PKEY_get_raw_private_key(cle, brut, &taille) == 1 &&
                      taille == sizeof brut && CRYPTO_memcmp(brut, privee.data(), sizeof brut) == 0;
    // The local copy holds a private key, so it is wiped whether or not the comparison succeeded.
    OPENSSL_cleanse(brut, sizeof brut);
    return egal;
}

// Expects moi to be a parsed X25519 private key, which stays owned by the caller. Failures are all
// reported as ClePublique, including those of the derivation context.
Resultat<Octets> accord(EVP_PKEY* moi, Vue publique) {
    if (publique.size() != taille_cle_x25519) return std::unexpected(Erreur::ClePublique);
    Cle pair = cle_publique(EVP_PKEY_X25519, publique);
    if (!pair) return std::unexpected(Erreur::ClePublique);
    std::unique_ptr<EVP_PKEY_CTX, LibererCtx> ctx(EVP_PKEY_CTX_new(moi, nullptr));
    Octets secret(32);
    std::size_t taille = secret.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), pair.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), secret.data(), &taille) != 1 || taille != 32) {
        return std::unexpected(Erreur::ClePublique);
    }
    // A zero result would not depend on our private key, so it could not serve as a shared secret.
    if (std::all_of(secret.begin(), secret.end(), [](std::uint8_t o) { return o == 0; }))
        return std::unexpected(Erreur::ClePublique);
    return secret;
}

// Returns null when allocation fails, and the callers check for that before any arithmetic.
Bn bn_de(std::uint64_t v) {
    Bn b(BN_new());
    if (b) BN_set_word(b.get(), v);
    return b;
}

}  // namespace

PaireCles x25519_generer() {
    return generer(EVP_PKEY_X25519);
}

Resultat<Octets> x25519_publique(Vue privee) {
    if (privee.size() != taille_cle_x25519) return std::unexpected(Erreur::Crypto);
    Cle cle = cle_privee(EVP_PKEY_X25519, privee);
    if (!cle) return std::unexpected(Erreur::Crypto);
    return publique_brute(cle.get());
}

Resultat<PaireCles> x25519_paire(Octets privee) {
    if (privee.size() != taille_cle_x25519) return std::unexpected(Erreur::Crypto);
    return paire_parsee(EVP_PKEY_X25519, std::move(privee));
}

Resultat<Octets> x25519_accord(Vue privee, Vue publique) {
    // The two sizes give different errors, so the caller can tell a bad private key (Crypto) from
    // a bad peer key (ClePublique).
    if (privee.size() != taille_cle_x25519) return std::unexpected(Erreur::Crypto);
    if (publique.size() != taille_cle_x25519) return std::unexpected(Erreur::ClePublique);
    Cle moi = cle_privee(EVP_PKEY_X25519, privee);
    if (!moi) return std::unexpected(Erreur::Crypto);
    return accord(moi.get(), publique);
}

Resultat<Octets> x25519_accord(const PaireCles& moi, Vue publique) {
    // Falls back to the raw-bytes overload when the pair has no parsed key or its private bytes
    // have changed, so the bytes decide which key is used.
    if (!cle_parsee_de(moi.evp.get(), moi.privee)) return x25519_accord(moi.privee, publique);
    return accord(moi.evp.get(), publique);
}

PaireCles ed25519_generer() {
    return generer(EVP_PKEY_ED25519);
}

Resultat<Octets> ed25519_publique(Vue privee) {
    if (privee.size() != taille_cle_ed25519) return std::unexpected(Erreur::Crypto);
    Cle cle = cle_privee(EVP_PKEY_ED25519, privee);
    if (!cle) return std::unexpected(Erreur::Crypto);
    return publique_brute(cle.get());
}

Resultat<PaireCles> ed25519_paire(Octets graine) {
    if (graine.size() != taille_cle_ed25519) return std::unexpected(Erreur::Crypto);
    return paire_parsee(EVP_PKEY_ED25519, std::move(graine));
}

Resultat<Octets> ed25519_signer(CleSignature cle_signature, Vue message) {
    if (cle_signature.graine.size() != taille_cle_ed25519) return std::unexpected(Erreur::Crypto);
    // Owns the key if it has to be parsed again and must outlive the signing call, since cle is
    // only a borrowed pointer.
    Cle analysee;
    EVP_PKEY* cle = cle_signature.evp;
    if (!cle_parsee_de(cle, cle_signature.graine)) {
        analysee = cle_privee(EVP_PKEY_ED25519, cle_signature.graine);
        cle = analysee.get();
    }
    std::unique_ptr<EVP_MD_CTX, LibererMdCtx> ctx(EVP_MD_CTX_new());
    Octets signature(taille_signature_ed25519);
    std::size_t taille = signature.size();
    // A null cle from a failed parse is caught here. No digest is named because Ed25519 does its
    // own hashing, and OpenSSL offers it through the one-shot call only.
    if (!cle || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, cle) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &taille, message.data(), message.size()) != 1) {
        return std::unexpected(Erreur::Crypto);
    }
    return signature;
}

namespace {

// Constants of edwards25519: p = 2^255 - 19, d = -121665 / 121666 mod p, (p - 1) / 2.
struct Courbe {
    Bn p{BN_new()};
    Bn d{BN_new()};
    Bn demi{BN_new()};
    // Becomes true once all the constants are computed, and users must check it before reading
    // them.
    bool pret = false;

    Courbe() {
        std::unique_ptr<BN_CTX, LibererBnCtx> ctx(BN_CTX_new());
        Bn dixneuf = bn_de(19), a = bn_de(121665), b = bn_de(121666), inverse(BN_new()), moins_a(BN_new());
        if (!ctx || !p || !d || !demi || !dixneuf || !a || !b || !inverse || !moins_a) return;
        // The chain stops at the first failure. p starts as 2^255 and loses 19 in place; p -
        // 121665 then stands for -121665 and is multiplied by the inverse of 121666 to give d.
        pret = BN_set_bit(p.get(), 255) && BN_sub(p.get(), p.get(), dixneuf.get()) &&
               BN_sub(moins_a.get(), p.get(), a.get()) &&
               BN_mod_inverse(inverse.get(), b.get(), p.get(), ctx.get()) &&
               BN_mod_mul(d.get(), moins_a.get(), inverse.get(), p.get(), ctx.get()) &&
               BN_rshift1(demi.get(), p.get());  // p is odd: (p - 1) / 2 = p >> 1
    }
};

const Courbe& courbe() {
    // Built on the first call, with thread-safe initialisation guaranteed by the language, and
    // read-only afterwards. If construction failed, pret stays false and ed25519_point_valide
    // refuses every key.
    static const Courbe c;
    return c;
}

}  // namespace

// Decides whether some x exists for the encoded y, without computing x. Arithmetic or allocation
// failures also give false, so true means that all the checks were completed.
bool ed25519_point_valide(Vue publique) {
    if (publique.size() != taille_cle_ed25519) return false;
    const Courbe& c = courbe();
    if (!c.pret) return false;
    // y is the little-endian value without the top bit, which is the sign of x (RFC 8032 §5.1.3).
    std::uint8_t be[32];
    // BN_bin2bn reads big-endian, so the bytes are reversed. The last input byte becomes be[0],
    // and its top bit is the sign.
    for (std::size_t i = 0; i < 32; ++i)
        be[i] = publique[31 - i];
    const bool signe = (be[0] & 0x80) != 0;
    be[0] &= 0x7F;
    std::unique_ptr<BN_CTX, LibererBnCtx> ctx(BN_CTX_new());
    Bn y(BN_bin2bn(be, 32, nullptr));
    Bn un = bn_de(1);
    Bn y2(BN_new()), u(BN_new()), v(BN_new()), t(BN_new());
    if (!ctx || !y || !un || !y2 || !u || !v || !t) return false;
    // Refuses a second encoding of the same value: y = p + 1 still fits in 255 bits but would
    // reduce to 1.
    if (BN_cmp(y.get(), c.p.get()) >= 0) return false;
    // x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1 (never zero: d is not a square).
    if (!BN_mod_sqr(y2.get(), y.get(), c.p.get(), ctx.get()) ||
        !BN_mod_sub(u.get(), y2.get(), un.get(), c.p.get(), ctx.get()) ||
        !BN_mod_mul(v.get(), c.d.get(), y2.get(), c.p.get(), ctx.get()) ||
        !BN_mod_add(v.get(), v.get(), un.get(), c.p.get(), ctx.get())) {
        return false;
    }
    // Happens for y = 1 and y = p - 1. The bytes 01 00 ... 00 pass, while the same bytes with the
    // top bit of the last one set are refused.
    if (BN_is_zero(u.get())) return !signe;  // x = 0 has no negative form
    // u / v is a square exactly when u v is (they differ by the square v^2): Euler's criterion.
    if (!BN_mod_mul(t.get(), u.get(), v.get(), c.p.get(), ctx.get()) ||
        !BN_mod_exp(t.get(), t.get(), c.demi.get(), c.p.get(), ctx.get())) {
        return false;
    }
    // The power is 1 for a non-zero square and p - 1 for a non-square. Zero was ruled out above.
    return BN_is_one(t.get());
}

// The key is checked before the signature, so a bad key gives ClePublique even if the signature is
// malformed too.
Statut ed25519_verifier(Vue publique, Vue message, Vue signature) {
    if (!ed25519_point_valide(publique)) return std::unexpected(Erreur::ClePublique);
    if (signature.size() != taille_signature_ed25519) return std::unexpected(Erreur::Signature);
    Cle cle = cle_publique(EVP_PKEY_ED25519, publique);
    if (!cle) return std::unexpected(Erreur::ClePublique);
    std::unique_ptr<EVP_MD_CTX, LibererMdCtx> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, cle.get()) != 1)
        return std::unexpected(Erreur::Crypto);
    // OpenSSL can return 0 or a negative value on failure, so anything but 1 counts as a bad
    // signature.
    if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) != 1)
        return std::unexpected(Erreur::Signature);
    return {};
}

}  // namespace tarvenn::mls
