/*
 * Carries out the steps of a welcome for both sides. The sender signs the group info, seals it
 * under the welcome secret, then seals the group secrets to each newcomer's init key. The newcomer
 * goes through ouvrir_secrets, secret_bienvenue, ouvrir_info and verifier_info, each step needing
 * the result of the one before. No state is kept here between steps.
 */
#include "mls/etapes_bienvenue.h"

#include "mls/crypto.h"
#include "mls/etiquettes.h"

namespace tarvenn::mls {

namespace {

struct CleNonceBienvenue {
    Octets cle;
    Octets nonce;
};

// Key and nonce both follow from the secret, so the nonce need not be sent. One secret must
// therefore seal a single info, or the same nonce would serve twice.
Resultat<CleNonceBienvenue> cles_bienvenue(Vue secret) {
    auto cle = etendre_avec_etiquette(secret, "key", {}, taille_cle_aead);
    auto nonce = etendre_avec_etiquette(secret, "nonce", {}, taille_nonce_aead);
    if (!cle || !nonce) return std::unexpected(Erreur::Crypto);
    return CleNonceBienvenue{std::move(*cle), std::move(*nonce)};
}

}  // namespace

Resultat<Octets> secret_bienvenue(Vue secret_adhesion, Vue secret_psk) {
    // secret_adhesion is the salt and secret_psk the keying material; in the other order the info
    // would not open.
    return deriver_secret(extraire(secret_adhesion, secret_psk), "welcome");
}

Resultat<SecretsGroupe> ouvrir_secrets(const Bienvenue& bienvenue, Vue reference, Vue cle_init_privee) {
    if (bienvenue.suite != suite_mls) return std::unexpected(Erreur::NonPrisEnCharge);
    for (const auto& s : bienvenue.secrets) {
        // Entries are addressed by key package reference, and those of other newcomers are passed
        // over.
        if (!egaux_temps_constant(s.nouveau_membre, reference)) continue;
        auto clair =
            dechiffrer_avec_etiquette(cle_init_privee, "Welcome", bienvenue.info_chiffree, s.secrets);
        // The first matching entry decides: if it does not open, no later one is tried.
        if (!clair) return std::unexpected(clair.error());
        return decoder<SecretsGroupe>(*clair);
    }
    return std::unexpected(Erreur::Dechiffrement);
}

Resultat<SecretsChiffres> sceller_secrets(const SecretsGroupe& secrets, Vue reference, Vue cle_init_publique,
                                          Vue info_chiffree) {
    auto clair = encoder(secrets);
    if (!clair) return std::unexpected(clair.error());
    // The encrypted info is bound in as context, so it has to be sealed first, and secrets paired
    // with another info do not open.
    auto chiffre = chiffrer_avec_etiquette(cle_init_publique, "Welcome", info_chiffree, *clair);
    if (!chiffre) return std::unexpected(chiffre.error());
    return SecretsChiffres{Octets(reference.begin(), reference.end()), std::move(*chiffre)};
}

Resultat<InfoGroupe> ouvrir_info(Vue info_chiffree, Vue secret) {
    auto cles = cles_bienvenue(secret);
    if (!cles) return std::unexpected(cles.error());
    auto clair = aead_dechiffrer(cles->cle, cles->nonce, {}, info_chiffree);
    if (!clair) return std::unexpected(clair.error());
    return decoder<InfoGroupe>(*clair);
}

Resultat<Octets> sceller_info(const InfoGroupe& info, Vue secret) {
    auto cles = cles_bienvenue(secret);
    if (!cles) return std::unexpected(cles.error());
    auto clair = encoder(info);
    if (!clair) return std::unexpected(clair.error());
    return aead_chiffrer(cles->cle, cles->nonce, {}, *clair);
}

// Run this once the context, extensions, confirmation tag and signer are set, since the signature
// covers them. On failure the info keeps its former signature.
Statut signer_info(InfoGroupe& info, CleSignature cle_signature) {
    auto tbs = info_groupe_a_signer(info);
    if (!tbs) return std::unexpected(tbs.error());
    auto signature = signer_avec_etiquette(cle_signature, "GroupInfoTBS", *tbs);
    if (!signature) return std::unexpected(signature.error());
    info.signature = std::move(*signature);
    return {};
}

Statut verifier_info(const InfoGroupe& info, Vue cle_signature_publique) {
    auto tbs = info_groupe_a_signer(info);
    if (!tbs) return std::unexpected(tbs.error());
    return verifier_avec_etiquette(cle_signature_publique, "GroupInfoTBS", *tbs, info.signature);
}

}  // namespace tarvenn::mls
