#include "coffre/fichier_scelle.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "coffre/ecriture_atomique.h"
#include "commun/uuid.h"

namespace tarvenn {

namespace detail_scellement {
void LibererContexte::operator()(evp_cipher_ctx_st* contexte) const {
    EVP_CIPHER_CTX_free(contexte);
}
}  // namespace detail_scellement

namespace {

using Contexte = std::unique_ptr<EVP_CIPHER_CTX, detail_scellement::LibererContexte>;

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

// The pieces a streamed sealed file is written and read back in.
constexpr std::size_t taille_morceau_scelle = 64 * 1024;

Contexte contexte_gcm(const CleScellement& cle, const NonceScellement& nonce, bool chiffrer) {
    Contexte ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return ctx;
    const int r = chiffrer
                      ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cle.data(), nonce.data())
                      : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, cle.data(), nonce.data());
    if (r != 1) ctx.reset();
    return ctx;
}

// GCM gives as many bytes out as it takes in; `n` stays below the size of a piece.
bool transformer_morceau(EVP_CIPHER_CTX* ctx, bool chiffrer, std::uint8_t* sortie, const std::uint8_t* entree,
                         std::size_t n) {
    int ecrit = 0;
    const int l = static_cast<int>(n);
    const int r = chiffrer ? EVP_EncryptUpdate(ctx, sortie, &ecrit, entree, l)
                           : EVP_DecryptUpdate(ctx, sortie, &ecrit, entree, l);
    return r == 1 && ecrit == l;
}

std::string texte_echec_scellement(const std::filesystem::path& chemin, std::string_view cause) {
    return "enregistrement de " + chemin.filename().string() + " impossible : " + std::string(cause);
}

void sceller_dans(const CleScellement& cle, const NonceScellement& nonce, std::span<const std::uint8_t> clair,
                  std::vector<std::uint8_t>& sortie) {
    sortie.resize(clair.size() + surcout_scellement);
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
}

NonceScellement nonce_aleatoire() {
    NonceScellement nonce{};
    // getentropy on 12 bytes does not fail on a working system; sealing under a non-random nonce must not
    // happen.
    if (!commun::tirer_octets(nonce)) std::abort();
    return nonce;
}

}  // namespace

std::vector<std::uint8_t> sceller_fichier_avec_nonce(const CleScellement& cle, const NonceScellement& nonce,
                                                     std::span<const std::uint8_t> clair) {
    std::vector<std::uint8_t> sortie;
    sceller_dans(cle, nonce, clair, sortie);
    return sortie;
}

std::vector<std::uint8_t> sceller_fichier(const CleScellement& cle, std::span<const std::uint8_t> clair) {
    return sceller_fichier_avec_nonce(cle, nonce_aleatoire(), clair);
}

void sceller_fichier_dans(const CleScellement& cle, std::span<const std::uint8_t> clair,
                          std::vector<std::uint8_t>& sortie) {
    sceller_dans(cle, nonce_aleatoire(), clair, sortie);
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

EcritureScellee::EcritureScellee(const FichierScelle& cible, std::size_t debut_modifiable,
                                 coffre::EcritureProgressive ecriture)
    : chemin_(cible.chemin),
      cle_(cible.cle),
      debut_modifiable_(debut_modifiable),
      ecriture_(std::move(ecriture)),
      tampon_(taille_morceau_scelle) {}

std::expected<EcritureScellee, std::string> EcritureScellee::commencer(const FichierScelle& cible,
                                                                       std::size_t debut_modifiable) {
    auto ecriture = coffre::commencer_ecriture(coffre::reserver_rang_ecriture(cible.chemin));
    if (!ecriture) return std::unexpected(std::move(ecriture.error()));
    EcritureScellee e(cible, debut_modifiable, std::move(*ecriture));
    // As in sceller_fichier: never seal under a nonce that is not random.
    if (!commun::tirer_octets(e.nonce_)) std::abort();
    e.contexte_ = contexte_gcm(e.cle_, e.nonce_, true);
    if (!e.contexte_)
        return std::unexpected(texte_echec_scellement(cible.chemin, "chiffrement indisponible"));
    std::array<std::uint8_t, debut_chiffre> entete{};
    std::copy(magie_scellement.begin(), magie_scellement.end(), entete.begin());
    std::copy(e.nonce_.begin(), e.nonce_.end(), entete.begin() + debut_nonce);
    if (auto r = e.ecriture_.ajouter(entete); !r) return std::unexpected(std::move(r.error()));
    return e;
}

std::expected<void, std::string> EcritureScellee::vider_tampon() {
    if (rempli_ == 0) return {};
    auto r = ecriture_.ajouter(std::span(tampon_).first(rempli_));
    rempli_ = 0;
    return r;
}

std::expected<void, std::string> EcritureScellee::ajouter(std::span<const std::uint8_t> clair) {
    if (!contexte_) return std::unexpected(texte_echec_scellement(chemin_, "écriture déjà terminée"));
    for (std::size_t fait = 0; fait < clair.size();) {
        const std::size_t n = std::min(clair.size() - fait, tampon_.size() - rempli_);
        if (!transformer_morceau(contexte_.get(), true, tampon_.data() + rempli_, clair.data() + fait, n))
            return std::unexpected(texte_echec_scellement(chemin_, "chiffrement impossible"));
        // The modifiable start is kept in clear here and written sealed only at the end: zeros hold its
        // place.
        if (taille_ < debut_modifiable_) {
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, debut_modifiable_ - taille_));
            debut_.insert(debut_.end(), clair.data() + fait, clair.data() + fait + k);
            std::fill_n(tampon_.data() + rempli_, k, std::uint8_t{0});
        }
        rempli_ += n;
        taille_ += n;
        fait += n;
        if (rempli_ == tampon_.size())
            if (auto r = vider_tampon(); !r) return r;
    }
    return {};
}

bool EcritureScellee::reecrire_debut(std::uint64_t position, std::span<const std::uint8_t> clair) {
    if (position > debut_.size() || clair.size() > debut_.size() - position) return false;
    std::copy(clair.begin(), clair.end(), debut_.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

std::expected<void, std::string> EcritureScellee::terminer(
    const std::function<void(std::span<const std::uint8_t>)>& parcourir) {
    if (!contexte_) return std::unexpected(texte_echec_scellement(chemin_, "écriture déjà terminée"));
    if (auto r = vider_tampon(); !r) return r;
    // The first pass's tag covers the placeholder start: it is never taken.
    contexte_.reset();
    Contexte dechiffrement = contexte_gcm(cle_, nonce_, false);
    Contexte chiffrement = contexte_gcm(cle_, nonce_, true);
    if (!dechiffrement || !chiffrement)
        return std::unexpected(texte_echec_scellement(chemin_, "chiffrement indisponible"));

    std::vector<std::uint8_t> clair(taille_morceau_scelle), rescelle(taille_morceau_scelle);
    auto& lu = tampon_;
    for (std::uint64_t position = 0; position < taille_;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(lu.size(), taille_ - position));
        if (auto r = ecriture_.charger_a(debut_chiffre + position, std::span(lu).first(n)); !r) return r;
        if (!transformer_morceau(dechiffrement.get(), false, clair.data(), lu.data(), n))
            return std::unexpected(texte_echec_scellement(chemin_, "chiffrement impossible"));
        const std::size_t k =
            position < debut_.size()
                ? std::min<std::size_t>(n, debut_.size() - static_cast<std::size_t>(position))
                : 0;
        std::copy_n(debut_.begin() + static_cast<std::ptrdiff_t>(position), k, clair.begin());
        if (!transformer_morceau(chiffrement.get(), true, rescelle.data(), clair.data(), n))
            return std::unexpected(texte_echec_scellement(chemin_, "chiffrement impossible"));
        if (k > 0)
            if (auto r = ecriture_.ecrire_a(debut_chiffre + position, std::span(rescelle).first(k)); !r)
                return r;
        if (std::memcmp(rescelle.data() + k, lu.data() + k, n - k) != 0)
            return std::unexpected(texte_echec_scellement(chemin_, "relecture différente de l'écrit"));
        if (parcourir) parcourir(std::span(clair).first(n));
        position += n;
    }
    std::fill(clair.begin(), clair.end(), std::uint8_t{0});

    std::array<std::uint8_t, taille_etiquette_scellement> etiquette{};
    int fin = 0;
    if (EVP_EncryptFinal_ex(chiffrement.get(), rescelle.data(), &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(chiffrement.get(), EVP_CTRL_GCM_GET_TAG, etiquette.size(), etiquette.data()) != 1)
        return std::unexpected(texte_echec_scellement(chemin_, "chiffrement impossible"));
    if (auto r = ecriture_.ajouter(etiquette); !r) return r;
    auto preparee = std::move(ecriture_).achever();
    if (!preparee) return std::unexpected(std::move(preparee.error()));
    return preparee->installer();
}

}  // namespace tarvenn
