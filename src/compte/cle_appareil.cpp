/*
 * Builds everything the software device key needs on top of OpenSSL: drawing or reading the
 * private scalar, its public key, its identifier, and signatures in two encodings. A scalar comes
 * in through a random draw or the vault text, and both test 0 < d < n before handing it out;
 * signing and public key derivation rely on that and do not test it again. Signing hashes the
 * message, seeds a nonce generator with the scalar and the reduced digest, then tries candidates
 * until one gives a usable r and s. The DER functions at the end work on plain bytes. No state is
 * kept between calls, and failures come back as text.
 */
#include "compte/cle_appareil.h"

#include "commun/hex.h"
#include "commun/texte.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

namespace tarvenn::compte {
namespace {

// BN_clear_free wipes the number before freeing it. The same deleter serves public and private
// values, so d, k and its inverse are covered on every return path without extra code.
struct LibererBn {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct LibererCtx {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct LibererGroupe {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
// The clearing variant is used here because the point computed while signing is k·G, an
// intermediate of the secret nonce.
struct LibererPoint {
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, LibererBn>;
using Ctx = std::unique_ptr<BN_CTX, LibererCtx>;
using Groupe = std::unique_ptr<EC_GROUP, LibererGroupe>;
using Point = std::unique_ptr<EC_POINT, LibererPoint>;

// One text for every OpenSSL failure. Returning std::unexpected instead of a full std::expected
// lets functions with different value types return it directly.
const std::unexpected<std::string> echec_calcul() {
    return std::unexpected(std::string("calcul P-256 impossible"));
}

Groupe groupe_p256() {
    return Groupe(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
}

// Reads the bytes as big-endian, so leading zeros do not change the value. The result is null when
// OpenSSL cannot allocate, which callers test before use.
Bn bn_depuis(std::span<const std::uint8_t> octets) {
    return Bn(BN_bin2bn(octets.data(), static_cast<int>(octets.size()), nullptr));
}

// Pads on the left to the fixed width: a 30-byte number gets two leading zeros. A number wider
// than 32 bytes gives false instead of being cut.
bool vers_32(const BIGNUM* b, std::span<std::uint8_t, 32> sortie) {
    return BN_bn2binpad(b, sortie.data(), 32) == 32;
}

// 0 < d < n.
bool scalaire_valide(const ScalaireP256& cle) {
    auto groupe = groupe_p256();
    auto d = bn_depuis(cle);
    // A failed allocation counts as an invalid scalar, so an untested value is never accepted.
    if (!groupe || !d) return false;
    return !BN_is_zero(d.get()) && BN_cmp(d.get(), EC_GROUP_get0_order(groupe.get())) < 0;
}

using Bloc = std::array<std::uint8_t, 32>;

// Joins the parts into one buffer because the one-shot HMAC call takes a single input. That buffer
// holds the private scalar during seeding, hence the wipe before returning.
Bloc hmac(const Bloc& cle, std::initializer_list<std::span<const std::uint8_t>> parties) {
    std::vector<std::uint8_t> donnees;
    for (auto p : parties)
        donnees.insert(donnees.end(), p.begin(), p.end());
    Bloc sortie{};
    unsigned int longueur = 0;
    HMAC(EVP_sha256(), cle.data(), static_cast<int>(cle.size()), donnees.data(), donnees.size(),
         sortie.data(), &longueur);
    OPENSSL_cleanse(donnees.data(), donnees.size());
    return sortie;
}

// The nonce generator of RFC 6979 for a 256-bit order and SHA-256.
class GenerateurK {
  public:
    // The two rounds, with separator bytes 0x00 then 0x01, follow the order set by RFC 6979. Each
    // step uses the K or V just computed, so swapping two lines would give other nonces and no
    // longer match the standard's signatures. h1_reduit must already be reduced modulo n.
    GenerateurK(const ScalaireP256& x, const Bloc& h1_reduit) {
        v_.fill(0x01);
        k_.fill(0x00);
        const std::uint8_t zero = 0x00, un = 0x01;
        k_ = hmac(k_, {v_, {&zero, 1}, x, h1_reduit});
        v_ = hmac(k_, {v_});
        k_ = hmac(k_, {v_, {&un, 1}, x, h1_reduit});
        v_ = hmac(k_, {v_});
    }
    // K and V are enough to compute the nonces again, and one known nonce with its signature
    // reveals the private key.
    ~GenerateurK() {
        OPENSSL_cleanse(v_.data(), v_.size());
        OPENSSL_cleanse(k_.data(), k_.size());
    }
    // One HMAC output is 32 bytes, the full width of the order, so a single round makes a
    // candidate. Its range is not tested here; the signing loop does that.
    Bloc suivant() {
        v_ = hmac(k_, {v_});
        return v_;
    }
    // Must run after each refused candidate and before the next call to suivant, to stay on the
    // RFC 6979 sequence.
    void rejeter() {
        const std::uint8_t zero = 0x00;
        k_ = hmac(k_, {v_, {&zero, 1}});
        v_ = hmac(k_, {v_});
    }

  private:
    Bloc v_{};
    Bloc k_{};
};

}  // namespace

ScalaireP256 tirer_cle_logicielle() {
    ScalaireP256 cle{};
    do {
        // A failed draw is zeroed, and zero fails the range check, so the loop draws again instead
        // of keeping a partly filled key. Values at or above n are also redrawn, not reduced,
        // which keeps the draw uniform.
        if (RAND_bytes(cle.data(), static_cast<int>(cle.size())) != 1) cle.fill(0);
    } while (!scalaire_valide(cle));
    return cle;
}

std::string texte_cle_logicielle(const ScalaireP256& cle) {
    return commun::encoder_hex(cle);
}

std::expected<ScalaireP256, std::string> lire_texte_cle_logicielle(std::string_view texte) {
    auto octets = commun::decoder_hex(commun::rogner(texte));
    if (!octets || octets->size() < 24 || octets->size() > 32)
        return std::unexpected(std::string(texte_cle_illisible));
    ScalaireP256 cle{};
    // Right-aligns shorter values: 24 bytes land at positions 8 to 31 and the first eight stay
    // zero, which leaves the big-endian number unchanged.
    std::copy(octets->begin(), octets->end(), cle.begin() + static_cast<std::ptrdiff_t>(32 - octets->size()));
    OPENSSL_cleanse(octets->data(), octets->size());
    if (!scalaire_valide(cle)) {
        OPENSSL_cleanse(cle.data(), cle.size());
        return std::unexpected(std::string(texte_cle_illisible));
    }
    return cle;
}

std::expected<std::vector<std::uint8_t>, std::string> spki_p256(std::span<const std::uint8_t> point) {
    // The prefix carries fixed DER lengths (0x59 = 89 bytes after the header, 0x42 = 66 for the
    // bit string), so only a 65-byte uncompressed point fits behind it: 26 + 65 = 91.
    if (point.size() != 65 || point[0] != 0x04)
        return std::unexpected(std::string(texte_cle_publique_inattendue));
    std::vector<std::uint8_t> der(prefixe_spki_p256.begin(), prefixe_spki_p256.end());
    der.insert(der.end(), point.begin(), point.end());
    return der;
}

std::expected<std::vector<std::uint8_t>, std::string> cle_publique_logicielle(const ScalaireP256& cle) {
    auto groupe = groupe_p256();
    Ctx ctx(BN_CTX_new());
    auto d = bn_depuis(cle);
    if (!groupe || !ctx || !d) return echec_calcul();
    Point p(EC_POINT_new(groupe.get()));
    // With the scalar in the generator's place and no other point, this computes d·G, the public
    // point.
    if (!p || EC_POINT_mul(groupe.get(), p.get(), d.get(), nullptr, nullptr, ctx.get()) != 1)
        return echec_calcul();
    std::array<std::uint8_t, 65> point{};
    if (EC_POINT_point2oct(groupe.get(), p.get(), POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(),
                           ctx.get()) != point.size())
        return echec_calcul();
    return spki_p256(point);
}

// The hash covers the whole DER, not the bare point, so the same key in another encoding would get
// another identifier. Sixteen bytes give 32 hexadecimal digits.
std::string identifiant_cle_appareil(std::span<const std::uint8_t> cle_publique) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> condense{};
    SHA256(cle_publique.data(), cle_publique.size(), condense.data());
    return commun::encoder_hex(std::span<const std::uint8_t>(condense.data(), 16));
}

std::expected<SignatureP256, std::string> signer_deterministe(const ScalaireP256& cle,
                                                              std::span<const std::uint8_t> message) {
    auto groupe = groupe_p256();
    Ctx ctx(BN_CTX_new());
    auto d = bn_depuis(cle);
    if (!groupe || !ctx || !d) return echec_calcul();
    const BIGNUM* n = EC_GROUP_get0_order(groupe.get());

    Bloc h1{};
    SHA256(message.data(), message.size(), h1.data());
    // With a 256-bit order and digest, bits2int is the digest itself; bits2octets reduces it modulo n.
    auto z = bn_depuis(h1);
    // Only the generator needs the reduced digest. The signature equation uses z itself, since the
    // modular addition reduces it anyway.
    Bn z_reduit(BN_new());
    Bloc h1_reduit{};
    if (!z || !z_reduit || BN_nnmod(z_reduit.get(), z.get(), n, ctx.get()) != 1 ||
        !vers_32(z_reduit.get(), h1_reduit))
        return echec_calcul();

    GenerateurK generateur(cle, h1_reduit);
    Bn r(BN_new()), s(BN_new()), k_inv(BN_new()), somme(BN_new());
    Point point(EC_POINT_new(groupe.get()));
    if (!r || !s || !k_inv || !somme || !point) return echec_calcul();
    // For P-256 a candidate falls outside the range about once in 2^32, so a second pass is
    // already rare. The bound makes the function end with an error instead of looping without
    // limit.
    for (int essai = 0; essai < 64; ++essai) {
        Bloc t = generateur.suivant();
        auto k = bn_depuis(t);
        OPENSSL_cleanse(t.data(), t.size());
        if (!k) return echec_calcul();
        // An out-of-range candidate is dropped, not reduced modulo n: reducing would favour small
        // nonces and depart from RFC 6979.
        if (BN_is_zero(k.get()) || BN_cmp(k.get(), n) >= 0) {
            generateur.rejeter();
            continue;
        }
        // Only the x coordinate is wanted. It is a field element and can exceed n, hence the
        // reduction that gives r.
        if (EC_POINT_mul(groupe.get(), point.get(), k.get(), nullptr, nullptr, ctx.get()) != 1 ||
            EC_POINT_get_affine_coordinates(groupe.get(), point.get(), r.get(), nullptr, ctx.get()) != 1 ||
            BN_nnmod(r.get(), r.get(), n, ctx.get()) != 1)
            return echec_calcul();
        // s = k⁻¹ (z + r·d) mod n; never normalised to the lower half.
        if (!BN_mod_inverse(k_inv.get(), k.get(), n, ctx.get()) ||
            BN_mod_mul(somme.get(), r.get(), d.get(), n, ctx.get()) != 1 ||
            BN_mod_add(somme.get(), somme.get(), z.get(), n, ctx.get()) != 1 ||
            BN_mod_mul(s.get(), k_inv.get(), somme.get(), n, ctx.get()) != 1)
            return echec_calcul();
        // A signature with r or s equal to zero is invalid by the ECDSA rules, so another nonce is
        // drawn.
        if (BN_is_zero(r.get()) || BN_is_zero(s.get())) {
            generateur.rejeter();
            continue;
        }
        SignatureP256 signature;
        if (!vers_32(r.get(), signature.r) || !vers_32(s.get(), signature.s)) return echec_calcul();
        return signature;
    }
    return echec_calcul();
}

std::vector<std::uint8_t> entier_der(std::span<const std::uint8_t, 32> valeur) {
    std::size_t debut = 0;
    // Stops at the last byte so that the value zero still has one content byte: 02 01 00.
    while (debut < 31 && valeur[debut] == 0)
        ++debut;
    // DER integers are signed, so a leading byte of 0x80 or more would read as negative. A 32-byte
    // value starting with 0x80 therefore gets length 33 and a zero in front, 35 bytes in all with
    // tag and length.
    const bool zero_devant = (valeur[debut] & 0x80) != 0;
    std::vector<std::uint8_t> der;
    der.reserve(35);
    der.push_back(0x02);
    der.push_back(static_cast<std::uint8_t>(32 - debut + (zero_devant ? 1 : 0)));
    if (zero_devant) der.push_back(0);
    for (std::size_t i = debut; i < 32; ++i)
        der.push_back(valeur[i]);
    return der;
}

std::vector<std::uint8_t> signature_der(const SignatureP256& signature) {
    const auto r = entier_der(signature.r);
    const auto s = entier_der(signature.s);
    std::vector<std::uint8_t> der;
    der.reserve(2 + r.size() + s.size());
    der.push_back(0x30);
    // One length byte is enough: each integer takes at most 35 bytes, so the content is at most
    // 70, below the 0x80 where the long form starts.
    der.push_back(static_cast<std::uint8_t>(r.size() + s.size()));
    for (auto octet : r)
        der.push_back(octet);
    for (auto octet : s)
        der.push_back(octet);
    return der;
}

std::expected<std::vector<std::uint8_t>, std::string> der_vers_p1363(std::span<const std::uint8_t> der) {
    const auto illisible = std::unexpected(std::string(texte_signature_illisible));
    // Eight bytes is the smallest possible signature: 30 06, then twice 02 01 and one byte. The
    // size test comes first because the others read the first two bytes, and the declared length
    // must match the input exactly.
    if (der.size() < 8 || der[0] != 0x30 || der[1] >= 0x80 || der[1] != der.size() - 2) return illisible;
    std::vector<std::uint8_t> sortie(64, 0);
    std::size_t pos = 2;
    for (std::size_t i = 0; i < 2; ++i) {
        if (pos + 2 > der.size() || der[pos] != 0x02) return illisible;
        std::size_t longueur = der[pos + 1];
        pos += 2;
        if (longueur == 0 || longueur > der.size() - pos) return illisible;
        std::size_t debut = pos;
        // Drops the sign zero that DER puts before a high bit, so an integer of 33 bytes comes
        // back to 32 before the width test.
        if (der[debut] == 0 && longueur > 1 && (der[debut + 1] & 0x80)) {
            ++debut;
            --longueur;
        }
        if (longueur > 32) return illisible;
        // Right-aligns each integer in its half: a 31-byte r starts at index 1 and a 31-byte s at
        // index 33, with zeros before them.
        std::copy(der.begin() + static_cast<std::ptrdiff_t>(debut),
                  der.begin() + static_cast<std::ptrdiff_t>(debut + longueur),
                  sortie.begin() + static_cast<std::ptrdiff_t>(32 * i + 32 - longueur));
        pos = debut + longueur;
    }
    // Bytes left after s are refused, even when the outer length counts them.
    if (pos != der.size()) return illisible;
    return sortie;
}

}  // namespace tarvenn::compte
