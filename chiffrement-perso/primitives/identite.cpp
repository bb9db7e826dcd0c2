/*
 * Lets two people check that they hold the right keys for each other, by comparing digits or
 * scanning a QR code. Both forms start from empreinte_numerique, a repeated SHA-512 over an
 * account's master key and identifier. The digits are put in an order that does not depend on who
 * computes them, whereas the QR payload puts its maker's fingerprint first, so the scanning side
 * checks it with the roles swapped.
 */
#include "chiffrement-perso/primitives/identite.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "commun/base64.h"

namespace tarvenn::chiffrement {
namespace {

struct LibererContexte {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

constexpr std::size_t taille_sha512 = 64;

}  // namespace

EmpreinteNumerique empreinte_numerique(const IdentiteCompte& identite) {
    std::unique_ptr<EVP_MD_CTX, LibererContexte> ctx(EVP_MD_CTX_new());
    const EVP_MD* sha512 = EVP_sha512();
    std::array<std::uint8_t, taille_sha512> condense{};
    const std::uint8_t zeros[2] = {0, 0};
    bool ok = ctx && EVP_DigestInit_ex2(ctx.get(), sha512, nullptr) == 1 &&
              EVP_DigestUpdate(ctx.get(), zeros, sizeof zeros) == 1 &&
              EVP_DigestUpdate(ctx.get(), identite.cle_maitre.data(), identite.cle_maitre.size()) == 1 &&
              EVP_DigestUpdate(ctx.get(), identite.compte_id.data(), identite.compte_id.size()) == 1 &&
              EVP_DigestFinal_ex(ctx.get(), condense.data(), nullptr) == 1;
    // Starts at 1 because the digest above counts as the first round. The key enters every round,
    // the account identifier only the first.
    for (std::size_t i = 1; ok && i < iterations_empreinte; ++i) {
        ok = EVP_DigestInit_ex2(ctx.get(), sha512, nullptr) == 1 &&
             EVP_DigestUpdate(ctx.get(), condense.data(), condense.size()) == 1 &&
             EVP_DigestUpdate(ctx.get(), identite.cle_maitre.data(), identite.cle_maitre.size()) == 1 &&
             EVP_DigestFinal_ex(ctx.get(), condense.data(), nullptr) == 1;
    }
    // SHA-512 in the default provider does not fail short of memory exhaustion; should it, the fingerprint
    // is all zeros, which matches no real one.
    EmpreinteNumerique empreinte{};
    if (ok) std::copy_n(condense.begin(), empreinte.size(), empreinte.begin());
    return empreinte;
}

std::string chiffres_empreinte(const EmpreinteNumerique& empreinte) {
    std::string chiffres;
    chiffres.reserve(30);
    for (std::size_t morceau = 0; morceau < 6; ++morceau) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < 5; ++i)
            n = (n << 8) | empreinte[morceau * 5 + i];
        // Each group of five bytes is read as a big-endian number and cut to its last five digits:
        // 00 00 01 86 A1 is 100001 and gives "00001". Filling from the right keeps the leading
        // zeros.
        n %= 100000;
        char cinq[5];
        for (int i = 4; i >= 0; --i) {
            cinq[i] = static_cast<char>('0' + n % 10);
            n /= 10;
        }
        chiffres.append(cinq, 5);
    }
    return chiffres;
}

std::string numero_securite(const IdentiteCompte& propre, const IdentiteCompte& contact) {
    const std::string a = chiffres_empreinte(empreinte_numerique(propre));
    const std::string b = chiffres_empreinte(empreinte_numerique(contact));
    // The smaller half goes first, so both people get the same text whichever of them is `propre`.
    // The 60 digits then make twelve groups of five.
    const std::string tout = b < a ? b + a : a + b;
    std::string numero;
    numero.reserve(longueur_numero_securite);
    for (std::size_t i = 0; i < tout.size(); i += 5) {
        if (i > 0) numero.push_back(' ');
        numero.append(tout, i, 5);
    }
    return numero;
}

std::string charge_qr_securite(const IdentiteCompte& propre, const IdentiteCompte& contact) {
    std::vector<std::uint8_t> charge;
    charge.reserve(taille_charge_qr);
    charge.push_back(version_charge_qr);
    const auto a = empreinte_numerique(propre);
    const auto b = empreinte_numerique(contact);
    charge.insert(charge.end(), a.begin(), a.end());
    charge.insert(charge.end(), b.begin(), b.end());
    return commun::encoder_base64(charge, commun::AlphabetBase64::url, commun::Remplissage::sans);
}

bool verifier_qr_securite(std::string_view texte, const IdentiteCompte& propre,
                          const IdentiteCompte& contact) {
    const auto charge =
        commun::decoder_base64(texte, commun::AlphabetBase64::url, commun::RemplissageLu::interdit);
    // The exact size is checked before the version byte is read, and it also keeps both
    // comparisons below within the payload.
    if (!charge || charge->size() != taille_charge_qr || (*charge)[0] != version_charge_qr) return false;
    const auto du_contact = empreinte_numerique(contact);
    // The first half is the fingerprint of whoever shows the code, which from here is the contact.
    if (CRYPTO_memcmp(charge->data() + 1, du_contact.data(), du_contact.size()) != 0) return false;
    const auto de_moi = empreinte_numerique(propre);
    // The second half must be ours, so a code the contact made for somebody else is refused.
    return CRYPTO_memcmp(charge->data() + 1 + taille_empreinte_numerique, de_moi.data(), de_moi.size()) == 0;
}

}  // namespace tarvenn::chiffrement
