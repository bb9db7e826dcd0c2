/*
 * Builds the labelled byte strings that are authenticated or signed, and makes and checks the MACs
 * and signatures over them. Linking proofs pass through hmac_liaison under a shared Base64 secret,
 * while attestations and cancellations are signed with an Ed25519 pair. Both kinds start from
 * texte_etiquete, so the label, the fields and their order are part of what is proved: a change on
 * one side alone makes the other side refuse.
 */
#include "chiffrement-perso/textes_signes.h"

#include "mls/asymetrique.h"
#include "mls/crypto.h"

namespace tarvenn::chiffrement {

// Label "L" with fields "a" and "b" gives L 0 a 0 b; with no field, the zero after the label
// remains. No length is written, so the boundaries are clear only while the fields hold no zero
// byte.
Octets texte_etiquete(std::string_view etiquette, std::initializer_list<std::string_view> champs) {
    Octets texte(etiquette.begin(), etiquette.end());
    texte.push_back(0);
    bool premier = true;
    for (std::string_view champ : champs) {
        if (!premier) texte.push_back(0);
        premier = false;
        texte.insert(texte.end(), champ.begin(), champ.end());
    }
    return texte;
}

// The parts are joined without a separator, so boundaries must already be marked inside them, as
// texte_etiquete does.
ResultatChiffrement<std::string> hmac_liaison(std::string_view secret, std::initializer_list<Vue> parties) {
    auto cle = decoder_base64(secret);
    if (!cle) return std::unexpected(cle.error());
    // Set up before the size check, so that the early return is covered like the normal one.
    EffaceurSecret effaceur(*cle);
    if (cle->size() != taille_secret_liaison) return echec(GenreErreur::PreuveAjoutInvalide);
    Octets donnees;
    for (Vue partie : parties)
        donnees.insert(donnees.end(), partie.begin(), partie.end());
    return encoder_base64(mls::hmac(*cle, donnees));
}

// Binds just the three fields of the request; preuve_liaison also covers the master key and its
// attestation.
ResultatChiffrement<std::string> empreinte_liaison(const DemandeAppareil& demande) {
    const Octets texte = texte_etiquete(etiquette_liaison_cle,
                                        {demande.compte_id, demande.appareil_id, demande.cle_signature});
    return hmac_liaison(demande.secret, {texte});
}

ResultatChiffrement<std::string> preuve_liaison(std::string_view secret, std::string_view compte_id,
                                                std::string_view appareil_id, std::string_view cle_signature,
                                                std::string_view cle_maitre, std::string_view attestation) {
    const Octets texte =
        texte_etiquete(etiquette_liaison, {compte_id, appareil_id, cle_signature, cle_maitre, attestation});
    return hmac_liaison(secret, {texte});
}

// The MAC itself is the key. hmac_liaison returns it as Base64, so it is decoded again and must be
// exactly 32 bytes.
ResultatChiffrement<Octets> cle_transport_maitresse(std::string_view secret, std::string_view appareil_id) {
    auto mac = hmac_liaison(secret, {texte_etiquete(etiquette_transport, {appareil_id})});
    if (!mac) return std::unexpected(mac.error());
    auto cle = decoder_base64(*mac);
    if (!cle || cle->size() != 32) return echec(GenreErreur::PreuveAjoutInvalide);
    return std::move(*cle);
}

ResultatChiffrement<PaireEd25519> cle_maitresse_depuis_graine(Vue graine) {
    return PaireEd25519::depuis_graine(graine, "clé maîtresse");
}

Octets texte_attestation(std::string_view compte_id, std::string_view appareil_id, Vue cle_publique) {
    // Base64 text holds no zero byte, so a byte of the raw key cannot pass for a field separator.
    const std::string cle = encoder_base64(cle_publique);
    return texte_etiquete(etiquette_attestation, {compte_id, appareil_id, cle});
}

std::string signer_attestation(const PaireEd25519& maitre, std::string_view compte_id,
                               std::string_view appareil_id, Vue cle_publique) {
    return encoder_base64(maitre.signer(texte_attestation(compte_id, appareil_id, cle_publique)));
}

// The master key comes from the same record as the attestation, so success proves that this key
// signed this device, not that it is the key expected for the account.
StatutChiffrement verifier_attestation(const AppareilPublic& appareil) {
    auto cle_compte = cle_verification_base64(appareil.cle_maitre);
    if (!cle_compte) return std::unexpected(cle_compte.error());
    auto signature = signature_base64(appareil.attestation);
    if (!signature) return std::unexpected(signature.error());
    auto cle_appareil = decoder_base64(appareil.cle_signature);
    if (!cle_appareil) return std::unexpected(cle_appareil.error());
    if (cle_appareil->size() != taille_cle_publique) return echec(GenreErreur::NonAtteste);
    // The text is rebuilt from the decoded key, so it depends on the key's bytes and not on the
    // spelling received.
    const Octets texte = texte_attestation(appareil.compte_id, appareil.appareil_id, *cle_appareil);
    if (!mls::ed25519_verifier(*cle_compte, texte, *signature)) return echec(GenreErreur::NonAtteste);
    return {};
}

// Needs the account's master key: a client without one gets NonAtteste. The pair is rebuilt from
// the seed for this one signature.
ResultatChiffrement<std::string> signer_annulation(const ClientE2e& client, std::string_view cle_en_attente) {
    if (!client.cle_maitre) return echec(GenreErreur::NonAtteste);
    auto maitre = cle_maitresse_depuis_graine(client.cle_maitre->graine());  // wiped when it goes
    if (!maitre) return std::unexpected(maitre.error());
    return encoder_base64(
        maitre->signer(texte_etiquete(etiquette_annulation, {client.compte_id, cle_en_attente})));
}

bool marquer_contact_verifie(CarnetCles& carnet, const std::string& compte_id, std::string_view cle_maitre) {
    auto it = carnet.contacts.find(compte_id);
    // The key the caller checked must still be the recorded one; if it has changed since, the
    // contact stays unverified and its alert stays up.
    if (it == carnet.contacts.end() || it->second.cle_maitre != cle_maitre) return false;
    it->second.verifie = true;
    it->second.alerte_changement = false;
    return true;
}

std::string cle_signature_base64(const ClientE2e& client) {
    return encoder_base64(client.cle_appareil.publique());
}

ResultatChiffrement<Octets> cle_verification_base64(std::string_view texte) {
    auto cle = decoder_base64(texte);
    if (!cle) return std::unexpected(cle.error());
    // The length is tested first, so the point check sees only a key of the right size.
    if (cle->size() != taille_cle_publique || !mls::ed25519_point_valide(*cle))
        return echec_format("clé publique");
    return std::move(*cle);
}

ResultatChiffrement<Octets> signature_base64(std::string_view texte) {
    auto signature = decoder_base64(texte);
    if (!signature) return std::unexpected(signature.error());
    if (signature->size() != taille_signature) return echec(GenreErreur::SignatureInvalide);
    return std::move(*signature);
}

}  // namespace tarvenn::chiffrement
