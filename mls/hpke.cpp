/*
 * Encrypts to an X25519 public key with HPKE in base mode, and opens the result with the matching
 * private key. Encapsulation turns a key agreement into a shared secret, from which
 * Contexte::etablir derives the AEAD key, base nonce and exporter secret. Each context then
 * combines its message counter with the base nonce, so both ends must process messages in the same
 * order. The free functions at the end chain these steps for a single message.
 */
#include "mls/hpke.h"
#include "mls/secret.h"

#include <string_view>

#include "mls/crypto.h"

namespace tarvenn::mls::hpke {

namespace {

constexpr std::uint8_t id_kem[] = {'K', 'E', 'M', 0x00, 0x20};
constexpr std::uint8_t id_hpke[] = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x01};

void ajouter(Octets& o, Vue v) {
    o.insert(o.end(), v.begin(), v.end());
}
void ajouter(Octets& o, std::string_view t) {
    o.insert(o.end(), t.begin(), t.end());
}

// The parts are joined without separators, so both ends must use the same order and labels to
// reach the same key.
Octets extraire_etiquete(Vue suite, Vue sel, std::string_view etiquette, Vue ikm) {
    Octets entree;
    ajouter(entree, "HPKE-v1");
    ajouter(entree, suite);
    ajouter(entree, etiquette);
    ajouter(entree, ikm);
    return extraire(sel, entree);
}

Resultat<Octets> etendre_etiquete(Vue suite, Vue prk, std::string_view etiquette, Vue info,
                                  std::size_t longueur) {
    // The length is written as two big-endian bytes, so anything above 65535 would be truncated;
    // 300 becomes 0x01 0x2C.
    if (longueur > 0xFFFF) return std::unexpected(Erreur::TropLong);
    Octets entree{static_cast<std::uint8_t>(longueur >> 8), static_cast<std::uint8_t>(longueur)};
    ajouter(entree, "HPKE-v1");
    ajouter(entree, suite);
    ajouter(entree, etiquette);
    ajouter(entree, info);
    return etendre(prk, entree, longueur);
}

Resultat<Octets> extraire_et_etendre(Vue dh, Vue contexte_kem) {
    const OctetsSecrets prk = extraire_etiquete(id_kem, {}, "eae_prk", dh);
    return etendre_etiquete(id_kem, *prk, "shared_secret", contexte_kem, taille_hachage);
}

}  // namespace

Resultat<PaireCles> deriver_paire(Vue ikm) {
    const OctetsSecrets prk = extraire_etiquete(id_kem, {}, "dkp_prk", ikm);
    auto privee = etendre_etiquete(id_kem, *prk, "sk", {}, taille_cle_x25519);
    if (!privee) return std::unexpected(privee.error());
    return x25519_paire(std::move(*privee));
}

// The ephemeral pair comes from the caller; reusing it for the same recipient repeats the shared
// secret. The overload below generates a pair per call.
Resultat<Encapsulation> encapsuler(Vue publique_destinataire, const PaireCles& ephemere) {
    auto dh = x25519_accord(ephemere, publique_destinataire);
    if (!dh) return std::unexpected(dh.error());
    // Declared after the error check because *dh needs a value, and after dh so that the guard is
    // destroyed first.
    EffaceurSecret<Octets> effaceur(*dh);
    Octets contexte = ephemere.publique;
    ajouter(contexte, publique_destinataire);
    auto secret = extraire_et_etendre(*dh, contexte);
    if (!secret) return std::unexpected(secret.error());
    return Encapsulation{std::move(*secret), ephemere.publique};
}

Resultat<Encapsulation> encapsuler(Vue publique_destinataire) {
    return encapsuler(publique_destinataire, x25519_generer());
}

Resultat<Octets> decapsuler(Vue enc, Vue privee_destinataire) {
    // Parsed once: the agreement and the recipient's public key both come from it.
    auto moi = x25519_paire(Octets(privee_destinataire.begin(), privee_destinataire.end()));
    if (!moi) return std::unexpected(moi.error());
    EffaceurSecret<Octets> effaceur_privee(moi->privee);
    auto dh = x25519_accord(*moi, enc);
    if (!dh) return std::unexpected(dh.error());
    EffaceurSecret<Octets> effaceur(*dh);
    // Same order as in encapsuler, ephemeral key then recipient key; swapping them would give a
    // different secret.
    Octets contexte(enc.begin(), enc.end());
    ajouter(contexte, moi->publique);
    return extraire_et_etendre(*dh, contexte);
}

Resultat<Contexte> Contexte::etablir(Vue secret_partage, Vue info) {
    Contexte c;
    // The PSK identifier is empty here, but its hash still takes its place in the schedule
    // context.
    const Octets hachage_psk = extraire_etiquete(id_hpke, {}, "psk_id_hash", {});
    const Octets hachage_info = extraire_etiquete(id_hpke, {}, "info_hash", info);
    c.contexte_calendrier_ = {0x00};  // mode_base
    ajouter(c.contexte_calendrier_, hachage_psk);
    ajouter(c.contexte_calendrier_, hachage_info);
    // The shared secret goes in as the salt, and the input keying material is empty.
    c.secret_ = extraire_etiquete(id_hpke, secret_partage, "secret", {});
    auto cle = etendre_etiquete(id_hpke, c.secret_, "key", c.contexte_calendrier_, taille_cle_aead);
    auto nonce =
        etendre_etiquete(id_hpke, c.secret_, "base_nonce", c.contexte_calendrier_, taille_nonce_aead);
    auto exportateur = etendre_etiquete(id_hpke, c.secret_, "exp", c.contexte_calendrier_, taille_hachage);
    // Checked before any result is dereferenced; whichever derivation fails, the caller sees
    // Erreur::Crypto.
    if (!cle || !nonce || !exportateur) return std::unexpected(Erreur::Crypto);
    c.cle_ = std::move(*cle);
    c.nonce_base_ = std::move(*nonce);
    c.secret_exportateur_ = std::move(*exportateur);
    return c;
}

Octets Contexte::nonce_courant() const {
    Octets nonce = nonce_base_;
    // XORs the counter big-endian into the last eight bytes: for 258 (0x0102), the last byte takes
    // 0x02 and the one before it 0x01.
    for (std::size_t i = 0; i < 8; ++i)
        nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(sequence_ >> (8 * i));
    return nonce;
}

Resultat<Octets> Contexte::sceller(Vue aad, Vue clair) {
    // Stopping here keeps the counter from wrapping to zero and repeating nonces under the same
    // key.
    if (sequence_ == UINT64_MAX) return std::unexpected(Erreur::TropLong);
    auto chiffre = aead_chiffrer(cle_, nonce_courant(), aad, clair);
    if (chiffre) ++sequence_;
    return chiffre;
}

Resultat<Octets> Contexte::ouvrir(Vue aad, Vue chiffre) {
    if (sequence_ == UINT64_MAX) return std::unexpected(Erreur::TropLong);
    auto clair = aead_dechiffrer(cle_, nonce_courant(), aad, chiffre);
    // A message that fails to open leaves the counter alone, so the genuine one can still be
    // opened at this position.
    if (clair) ++sequence_;
    return clair;
}

// Does not touch the counter, so equal arguments give equal output however many messages have
// passed.
Resultat<Octets> Contexte::exporter(Vue contexte, std::size_t longueur) const {
    return etendre_etiquete(id_hpke, secret_exportateur_, "sec", contexte, longueur);
}

Resultat<Scelle> sceller(Vue publique_destinataire, Vue info, Vue aad, Vue clair) {
    auto encapsulation = encapsuler(publique_destinataire);
    if (!encapsulation) return std::unexpected(encapsulation.error());
    auto contexte = Contexte::etablir(encapsulation->secret_partage, info);
    if (!contexte) return std::unexpected(contexte.error());
    auto chiffre = contexte->sceller(aad, clair);
    if (!chiffre) return std::unexpected(chiffre.error());
    // The recipient needs enc to recompute the shared secret, so it travels with the ciphertext.
    return Scelle{std::move(encapsulation->enc), std::move(*chiffre)};
}

Resultat<Octets> ouvrir(Vue enc, Vue privee_destinataire, Vue info, Vue aad, Vue chiffre) {
    auto secret = decapsuler(enc, privee_destinataire);
    if (!secret) return std::unexpected(secret.error());
    auto contexte = Contexte::etablir(*secret, info);
    if (!contexte) return std::unexpected(contexte.error());
    return contexte->ouvrir(aad, chiffre);
}

}  // namespace tarvenn::mls::hpke
