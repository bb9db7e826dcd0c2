#include "coffre/fichier_scelle.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "coffre/ecriture_atomique.h"
#include "commun/uuid.h"

namespace tarvenn {

namespace {

struct LibererContexte {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Contexte = std::unique_ptr<EVP_CIPHER_CTX, LibererContexte>;

constexpr std::size_t debut_nonce = 6;
constexpr std::size_t debut_chiffre = debut_nonce + 12;

// OpenSSL takes lengths as int: longer inputs go through in slices.
constexpr std::size_t tranche = 1u << 30;

template <class Fonction>
bool par_tranches(Fonction&& appliquer, std::uint8_t* sortie, const std::uint8_t* entree, std::size_t n) {
    for (std::size_t fait = 0; fait < n; fait += tranche) {
        const int longueur = static_cast<int>(std::min(tranche, n - fait));
        int ecrit = 0;
        if (appliquer(sortie + fait, &ecrit, entree + fait, longueur) != 1 || ecrit != longueur) return false;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> sceller_fichier_avec_nonce(const CleScellement& cle, const NonceScellement& nonce,
                                                     std::span<const std::uint8_t> clair) {
    std::vector<std::uint8_t> sortie(clair.size() + surcout_scellement);
    std::copy(magie_scellement.begin(), magie_scellement.end(), sortie.begin());
    std::copy(nonce.begin(), nonce.end(), sortie.begin() + debut_nonce);
    Contexte ctx(EVP_CIPHER_CTX_new());
    int fin = 0;
    auto chiffrer = [&ctx](std::uint8_t* o, int* ecrit, const std::uint8_t* i, int l) {
        return EVP_EncryptUpdate(ctx.get(), o, ecrit, i, l);
    };
    // With a fixed key and nonce size these calls fail only when memory is exhausted.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cle.data(), nonce.data()) != 1 ||
        !par_tranches(chiffrer, sortie.data() + debut_chiffre, clair.data(), clair.size()) ||
        EVP_EncryptFinal_ex(ctx.get(), sortie.data() + debut_chiffre + clair.size(), &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, taille_etiquette_scellement,
                            sortie.data() + debut_chiffre + clair.size()) != 1)
        std::abort();
    return sortie;
}

std::vector<std::uint8_t> sceller_fichier(const CleScellement& cle, std::span<const std::uint8_t> clair) {
    NonceScellement nonce{};
    // getentropy on 12 bytes does not fail on a working system; sealing under a non-random nonce must not
    // happen.
    if (!commun::tirer_octets(nonce)) std::abort();
    return sceller_fichier_avec_nonce(cle, nonce, clair);
}

std::expected<std::vector<std::uint8_t>, std::string> ouvrir_fichier_scelle(
    const CleScellement& cle, std::span<const std::uint8_t> contenu) {
    if (contenu.size() < surcout_scellement ||
        !std::equal(magie_scellement.begin(), magie_scellement.end(), contenu.begin()))
        return std::unexpected(std::string(texte_fichier_illisible));
    const std::size_t n = contenu.size() - surcout_scellement;
    const auto chiffre = contenu.subspan(debut_chiffre, n);
    std::array<std::uint8_t, taille_etiquette_scellement> etiquette{};
    std::copy_n(contenu.begin() + debut_chiffre + n, etiquette.size(), etiquette.begin());

    std::vector<std::uint8_t> clair(n);
    Contexte ctx(EVP_CIPHER_CTX_new());
    int fin = 0;
    auto dechiffrer = [&ctx](std::uint8_t* o, int* ecrit, const std::uint8_t* i, int l) {
        return EVP_DecryptUpdate(ctx.get(), o, ecrit, i, l);
    };
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cle.data(), contenu.data() + debut_nonce) ==
            1 &&
        par_tranches(dechiffrer, clair.data(), chiffre.data(), n) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, etiquette.size(), etiquette.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), clair.data() + n, &fin) == 1;
    if (!ok) {
        std::fill(clair.begin(), clair.end(), std::uint8_t{0});
        return std::unexpected(std::string(texte_fichier_altere));
    }
    return clair;
}

std::expected<void, std::string> FichierScelle::ecrire(std::span<const std::uint8_t> clair) const {
    return coffre::ecrire_fichier_atomique(chemin, sceller_fichier(cle, clair));
}

std::expected<void, std::string> FichierScelle::ecrire(std::string_view clair) const {
    return ecrire(std::span(reinterpret_cast<const std::uint8_t*>(clair.data()), clair.size()));
}

}  // namespace tarvenn
