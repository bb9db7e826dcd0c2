#include "coffre/fichier_scelle.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>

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

// GF(2^128) as GCM uses it: a block is a polynomial whose x^0 coefficient is the first byte's high bit, reduced
// by x^128 + x^7 + x^2 + x + 1. Held as two big-endian words.
struct Bloc128 {
    std::uint64_t haut = 0, bas = 0;
};

Bloc128 charger_bloc(const std::uint8_t* octets, std::size_t n) {
    std::array<std::uint8_t, 16> b{};
    std::copy_n(octets, std::min<std::size_t>(n, 16), b.begin());
    Bloc128 r;
    for (int i = 0; i < 8; ++i) {
        r.haut = (r.haut << 8) | b[static_cast<std::size_t>(i)];
        r.bas = (r.bas << 8) | b[static_cast<std::size_t>(i) + 8];
    }
    return r;
}

// The product of two field elements, bit by bit: only a handful are needed per sealed file.
Bloc128 multiplier_gf(Bloc128 x, Bloc128 y) {
    Bloc128 z;
    for (int i = 0; i < 128; ++i) {
        const std::uint64_t mot = i < 64 ? x.haut : x.bas;
        if ((mot >> (63 - (i & 63))) & 1) {
            z.haut ^= y.haut;
            z.bas ^= y.bas;
        }
        const bool retenue = y.bas & 1;
        y.bas = (y.bas >> 1) | (y.haut << 63);
        y.haut >>= 1;
        if (retenue) y.haut ^= 0xE100000000000000ULL;
    }
    return z;
}

Bloc128 puissance_gf(Bloc128 h, std::uint64_t exposant) {
    Bloc128 r{0x8000000000000000ULL, 0};  // the unit
    for (; exposant != 0; exposant >>= 1) {
        if (exposant & 1) r = multiplier_gf(r, h);
        h = multiplier_gf(h, h);
    }
    return r;
}

// GCM's hash key: the zero block encrypted under the key.
bool cle_hachage_gcm(const CleScellement& cle, Bloc128& h) {
    Contexte ctx(EVP_CIPHER_CTX_new());
    std::array<std::uint8_t, 16> zero{}, sortie{};
    int ecrit = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, cle.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), sortie.data(), &ecrit, zero.data(), 16) != 1 || ecrit != 16)
        return false;
    h = charger_bloc(sortie.data(), 16);
    return true;
}

// The change of a GCM tag (no associated data) when the ciphertext of `taille` bytes changes by `ecart` in its
// first `ecart.size()` bytes. The tag is E_K(J0) + sum of C_i * H^(m+2-i) over the m ciphertext blocks, plus
// the length block times H: linear in the ciphertext, so the difference of the tags is the same sum over the
// differing blocks. Counted from the first block (i = 1) to the k-th, by Horner, then times H^(m+2-k).
bool ecart_etiquette(const CleScellement& cle, std::span<const std::uint8_t> ecart, std::uint64_t taille,
                     std::array<std::uint8_t, taille_etiquette_scellement>& sortie) {
    Bloc128 h;
    if (!cle_hachage_gcm(cle, h)) return false;
    const std::uint64_t m = (taille + 15) / 16;
    const std::uint64_t k = (ecart.size() + 15) / 16;
    Bloc128 somme;
    for (std::uint64_t i = 0; i < k; ++i) {
        const auto b = charger_bloc(ecart.data() + 16 * i, ecart.size() - 16 * i);
        somme = multiplier_gf(Bloc128{somme.haut ^ b.haut, somme.bas ^ b.bas}, h);
    }
    // The loop applied H once after the k-th block; H^(m+1-k) more makes its power m+2-k.
    if (k > 0) somme = multiplier_gf(somme, puissance_gf(h, m + 1 - k));
    for (int i = 0; i < 8; ++i) {
        sortie[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(somme.haut >> (56 - 8 * i));
        sortie[static_cast<std::size_t>(i) + 8] = static_cast<std::uint8_t>(somme.bas >> (56 - 8 * i));
    }
    return true;
}

// GCM's counter mode alone over the ciphertext from its start: the first counter block is the nonce then 2
// (1 serves the tag). The counter's low 32 bits do not wrap below 64 GiB, GCM's own limit.
Contexte contexte_ctr(const CleScellement& cle, const NonceScellement& nonce) {
    std::array<std::uint8_t, 16> compteur{};
    std::copy(nonce.begin(), nonce.end(), compteur.begin());
    compteur[15] = 2;
    Contexte ctx(EVP_CIPHER_CTX_new());
    if (ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, cle.data(), compteur.data()) != 1)
        ctx.reset();
    return ctx;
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

OuvertureScellee::OuvertureScellee(const CleScellement& cle,
                                   std::function<bool(std::span<const std::uint8_t>)> clair)
    : cle_(cle), clair_(std::move(clair)) {
    entete_.reserve(debut_chiffre);
    fin_.reserve(2 * taille_etiquette_scellement);
}

void OuvertureScellee::prendre_chiffre(std::span<const std::uint8_t> chiffre) {
    if (altere_) return;
    for (std::size_t fait = 0; fait < chiffre.size();) {
        const std::size_t n = std::min(chiffre.size() - fait, taille_morceau_scelle);
        int ecrit = 0;
        if (EVP_EncryptUpdate(hachage_.get(), nullptr, &ecrit, chiffre.data() + fait, static_cast<int>(n)) != 1) {
            altere_ = true;
            return;
        }
        if (compteur_) {
            if (tampon_.empty()) tampon_.resize(taille_morceau_scelle);
            if (!transformer_morceau(compteur_.get(), false, tampon_.data(), chiffre.data() + fait, n)) {
                altere_ = true;
                return;
            }
            if (!clair_(std::span(tampon_).first(n))) compteur_.reset();
        }
        taille_chiffre_ += n;
        fait += n;
    }
}

void OuvertureScellee::ajouter(std::span<const std::uint8_t> octets) {
    if (illisible_) return;
    if (entete_.size() < debut_chiffre) {
        const std::size_t k = std::min(octets.size(), debut_chiffre - entete_.size());
        entete_.insert(entete_.end(), octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(k));
        octets = octets.subspan(k);
        if (entete_.size() < debut_chiffre) return;
        if (!std::equal(magie_scellement.begin(), magie_scellement.end(), entete_.begin())) {
            illisible_ = true;
            return;
        }
        NonceScellement nonce{};
        std::copy_n(entete_.begin() + debut_nonce, nonce.size(), nonce.begin());
        hachage_ = contexte_gcm(cle_, nonce, true);
        if (clair_) compteur_ = contexte_ctr(cle_, nonce);
        if (!hachage_ || (clair_ && !compteur_)) altere_ = true;
    }
    // Everything but the last 16 bytes seen is ciphertext: first the held-back bytes it pushes out, then
    // the new ones.
    const std::size_t total = fin_.size() + octets.size();
    if (total <= taille_etiquette_scellement) {
        fin_.insert(fin_.end(), octets.begin(), octets.end());
        return;
    }
    const std::size_t sortants = total - taille_etiquette_scellement;
    const std::size_t des_gardes = std::min(sortants, fin_.size());
    prendre_chiffre(std::span(fin_).first(des_gardes));
    prendre_chiffre(octets.first(sortants - des_gardes));
    fin_.erase(fin_.begin(), fin_.begin() + static_cast<std::ptrdiff_t>(des_gardes));
    fin_.insert(fin_.end(), octets.begin() + static_cast<std::ptrdiff_t>(sortants - des_gardes), octets.end());
}

std::expected<void, std::string> OuvertureScellee::terminer() {
    if (illisible_ || entete_.size() < debut_chiffre || fin_.size() < taille_etiquette_scellement)
        return std::unexpected(std::string(texte_fichier_illisible));
    // The hash took the ciphertext as associated data: its length block says (8n, 0) where the file's tag
    // covers (0, 8n). GHASH ends with that block times H, so the tags differ by the two blocks' sum times H.
    std::array<std::uint8_t, taille_etiquette_scellement> etiquette{};
    std::array<std::uint8_t, 16> reste{};
    int n = 0;
    Bloc128 h;
    bool ok = !altere_ && hachage_ && EVP_EncryptFinal_ex(hachage_.get(), reste.data(), &n) == 1 &&
              EVP_CIPHER_CTX_ctrl(hachage_.get(), EVP_CTRL_GCM_GET_TAG, etiquette.size(), etiquette.data()) ==
                  1 &&
              cle_hachage_gcm(cle_, h);
    if (ok) {
        const std::uint64_t bits = taille_chiffre_ * 8;
        const Bloc128 correction = multiplier_gf(Bloc128{bits, bits}, h);
        for (int i = 0; i < 8; ++i) {
            etiquette[static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(correction.haut >> (56 - 8 * i));
            etiquette[static_cast<std::size_t>(i) + 8] ^=
                static_cast<std::uint8_t>(correction.bas >> (56 - 8 * i));
        }
        ok = CRYPTO_memcmp(etiquette.data(), fin_.data(), etiquette.size()) == 0;
    }
    hachage_.reset();
    compteur_.reset();
    std::fill(tampon_.begin(), tampon_.end(), std::uint8_t{0});
    if (!ok) return std::unexpected(std::string(texte_fichier_altere));
    return {};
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
        // Its first ciphertext and plaintext are kept too: the final ciphertext and tag follow from them.
        if (taille_ < debut_modifiable_) {
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, debut_modifiable_ - taille_));
            debut_.insert(debut_.end(), clair.data() + fait, clair.data() + fait + k);
            debut_initial_.insert(debut_initial_.end(), clair.data() + fait, clair.data() + fait + k);
            debut_chiffre_.insert(debut_chiffre_.end(), tampon_.data() + rempli_, tampon_.data() + rempli_ + k);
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
    // The first pass's tag covers the first start. GCM is linear in the plaintext: the final start's
    // ciphertext is the first one plus the change of plaintext, and the tag changes by its hash alone.
    std::array<std::uint8_t, taille_etiquette_scellement> etiquette{}, correction{};
    int fin = 0;
    const bool fini =
        EVP_EncryptFinal_ex(contexte_.get(), tampon_.data(), &fin) == 1 &&
        EVP_CIPHER_CTX_ctrl(contexte_.get(), EVP_CTRL_GCM_GET_TAG, etiquette.size(), etiquette.data()) == 1;
    contexte_.reset();
    std::vector<std::uint8_t> ecart(debut_.size());
    for (std::size_t i = 0; i < ecart.size(); ++i)
        ecart[i] = debut_initial_[i] ^ debut_[i];
    if (!fini || !ecart_etiquette(cle_, ecart, taille_, correction))
        return std::unexpected(texte_echec_scellement(chemin_, "chiffrement impossible"));
    for (std::size_t i = 0; i < etiquette.size(); ++i)
        etiquette[i] ^= correction[i];
    for (std::size_t i = 0; i < ecart.size(); ++i)
        debut_chiffre_[i] ^= ecart[i];
    if (auto r = ecriture_.ecrire_a(debut_chiffre, debut_chiffre_); !r) return r;
    if (auto r = ecriture_.ajouter(etiquette); !r) return r;

    // The walk reads the file back through the counter mode alone: the tag is already known. The file is
    // complete: its flush, mostly a wait for the disk, runs on a thread of its own meanwhile (leaving early
    // waits for it, at the future's end); without a thread, `achever` flushes after the walk.
    std::future<std::expected<void, std::string>> vidage;
    if (parcourir) {
        try {
            vidage = std::async(std::launch::async, [this] { return ecriture_.vider(); });
        } catch (const std::system_error&) {
        }
        Contexte ctr = contexte_ctr(cle_, nonce_);
        if (!ctr) return std::unexpected(texte_echec_scellement(chemin_, "chiffrement indisponible"));
        auto& lu = tampon_;
        for (std::uint64_t position = 0; position < taille_;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(lu.size(), taille_ - position));
            if (auto r = ecriture_.charger_a(debut_chiffre + position, std::span(lu).first(n)); !r) return r;
            if (!transformer_morceau(ctr.get(), false, lu.data(), lu.data(), n))
                return std::unexpected(texte_echec_scellement(chemin_, "chiffrement impossible"));
            parcourir(std::span(lu).first(n));
            position += n;
        }
        std::fill(lu.begin(), lu.end(), std::uint8_t{0});
    }
    if (vidage.valid())
        if (auto r = vidage.get(); !r) return r;
    auto preparee = std::move(ecriture_).achever();
    if (!preparee) return std::unexpected(std::move(preparee.error()));
    return preparee->installer();
}

}  // namespace tarvenn
