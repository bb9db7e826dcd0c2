/*
 * Signs framed content, then wraps it as a public or private message, and does the reverse. Public
 * messages stay readable and carry a membership tag when the sender is a member; private ones
 * encrypt the content and, separately, the sender's position. The same bytes must be rebuilt on
 * both sides for signatures, tags and additional data, so shared helpers produce them. Unwrapping
 * does not check the signature: the caller does that afterwards with the sender's public key.
 * Private messages also advance the secret trees passed in by the caller.
 */
#include "mls/protection.h"

#include <algorithm>

#include "mls/crypto.h"
#include "mls/etiquettes.h"

namespace tarvenn::mls {

namespace {

// Binds the encrypted sender data to its group, epoch and content type: if one of them is altered
// in the message, decryption fails.
Octets aad_donnees_emetteur(Vue groupe, std::uint64_t epoque, TypeContenu type) {
    Ecrivain e;
    e.opaque(groupe);
    e.u64(epoque);
    e.u8(static_cast<std::uint8_t>(type));
    return e.prendre();
}

// Adds the authenticated data to those three fields. It travels in clear, and being covered here
// is what makes a change to it detectable.
Octets aad_contenu(Vue groupe, std::uint64_t epoque, TypeContenu type, Vue donnees_authentifiees) {
    Ecrivain e;
    e.opaque(groupe);
    e.u64(epoque);
    e.u8(static_cast<std::uint8_t>(type));
    e.opaque(donnees_authentifiees);
    return e.prendre();
}

TypeRatchet ratchet_pour(TypeContenu type) {
    // Application messages have a ratchet of their own; the other content types share one.
    return type == TypeContenu::Application ? TypeRatchet::Application : TypeRatchet::Poignee;
}

// XORs the guard into the first four bytes, so the nonce must have at least that many. Sender and
// receiver each apply it once: a byte 0x0f with guard 0xff becomes 0xf0 on both sides.
void appliquer_garde(Octets& nonce, const std::array<std::uint8_t, 4>& garde) {
    for (std::size_t i = 0; i < garde.size(); ++i)
        nonce[i] ^= garde[i];
}

// The tag covers the signed bytes and then the authentication data, so it also protects the
// signature. The format is fixed because only public messages have this tag.
Resultat<Octets> entree_tag(const ContenuAuthentifie& contenu, const ContexteGroupe& contexte) {
    auto tbs = contenu_a_signer(FormatFil::MessagePublic, contenu.contenu, contexte);
    if (!tbs) return tbs;
    Ecrivain e;
    e.brut(*tbs);
    ecrire_auth(e, contenu.auth, contenu.contenu.type());
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

}  // namespace

Resultat<Octets> contenu_a_signer(FormatFil format, const ContenuCadre& contenu,
                                  const ContexteGroupe& contexte) {
    Ecrivain e;
    e.u16(version_mls10);
    e.u16(static_cast<std::uint16_t>(format));
    ecrire(e, contenu);
    const TypeEmetteur type = contenu.emetteur.type;
    // Ties the signature to the exact group state for these two kinds of sender. For the others
    // the context is left out, and the argument has no effect on the result.
    if (type == TypeEmetteur::Membre || type == TypeEmetteur::NouveauMembreCommit) ecrire(e, contexte);
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

// The content is taken by value and moved into the result only after it has been encoded for
// signing. Only the signature is filled in within the authentication data.
Resultat<ContenuAuthentifie> signer_contenu(FormatFil format, ContenuCadre contenu, CleSignature cle_privee,
                                            const ContexteGroupe& contexte) {
    auto tbs = contenu_a_signer(format, contenu, contexte);
    if (!tbs) return std::unexpected(tbs.error());
    auto signature = signer_avec_etiquette(cle_privee, "FramedContentTBS", *tbs);
    if (!signature) return std::unexpected(signature.error());
    ContenuAuthentifie resultat;
    resultat.format = format;
    resultat.contenu = std::move(contenu);
    resultat.auth.signature = std::move(*signature);
    return resultat;
}

Statut verifier_signature_contenu(const ContenuAuthentifie& contenu, Vue cle_publique,
                                  const ContexteGroupe& contexte) {
    // Uses the format stored with the content, so a signature made for a public message does not
    // pass for a private one.
    auto tbs = contenu_a_signer(contenu.format, contenu.contenu, contexte);
    if (!tbs) return std::unexpected(tbs.error());
    return verifier_avec_etiquette(cle_publique, "FramedContentTBS", *tbs, contenu.auth.signature);
}

Resultat<MessagePublic> proteger_public(const ContenuAuthentifie& contenu, Vue cle_appartenance,
                                        const ContexteGroupe& contexte) {
    if (contenu.format != FormatFil::MessagePublic) return std::unexpected(Erreur::Encodage);
    MessagePublic message{contenu.contenu, contenu.auth, {}};
    // Other senders do not get a tag; theirs stays empty, and deproteger_public() does not look at
    // it.
    if (contenu.contenu.emetteur.type == TypeEmetteur::Membre) {
        auto entree = entree_tag(contenu, contexte);
        if (!entree) return std::unexpected(entree.error());
        message.tag_appartenance = hmac(cle_appartenance, *entree);
    }
    return message;
}

Resultat<ContenuAuthentifie> deproteger_public(const MessagePublic& message, Vue cle_appartenance,
                                               const ContexteGroupe& contexte) {
    ContenuAuthentifie contenu{FormatFil::MessagePublic, message.contenu, message.auth};
    if (message.contenu.emetteur.type == TypeEmetteur::Membre) {
        auto entree = entree_tag(contenu, contexte);
        if (!entree) return std::unexpected(entree.error());
        // The comparison takes constant time so that its duration does not reveal how much of a
        // wrong tag matched.
        if (!egaux_temps_constant(hmac(cle_appartenance, *entree), message.tag_appartenance))
            return std::unexpected(Erreur::Authentification);
    }
    return contenu;
}

// Encrypts the content first and the sender data second, because the keys for the sender data are
// derived from the content's ciphertext.
Resultat<MessagePrive> proteger_prive(const ContenuAuthentifie& contenu, Vue secret_donnees_emetteur,
                                      ArbreSecrets& secrets, std::size_t remplissage) {
    const ContenuCadre& cadre = contenu.contenu;
    if (contenu.format != FormatFil::MessagePrive || cadre.emetteur.type != TypeEmetteur::Membre)
        return std::unexpected(Erreur::Encodage);
    const TypeContenu type = cadre.type();

    Ecrivain clair;  // PrivateMessageContent
    ecrire_corps(clair, cadre);
    ecrire_auth(clair, contenu.auth, type);
    // The padding has no length field: the receiver treats all that follows the authentication
    // data as padding and requires it to be zero.
    clair.brut(Octets(remplissage, 0));
    if (!clair.ok()) return std::unexpected(Erreur::TropLong);

    // Comes after the length check, so content too long to encode does not use up a key. Later
    // failures do not restore `secrets`.
    auto cle = secrets.prochaine(cadre.emetteur.index, ratchet_pour(type));
    if (!cle) return std::unexpected(cle.error());
    DonneesEmetteur emetteur{cadre.emetteur.index, cle->generation, {}};
    // The random guard makes a repeated nonce unlikely even if an old state is reloaded and the
    // same generation is used again. It is sent inside the encrypted sender data, where the
    // receiver finds it.
    const Octets garde = aleatoire(4);
    std::copy(garde.begin(), garde.end(), emetteur.garde.begin());
    appliquer_garde(cle->nonce, emetteur.garde);

    MessagePrive message;
    message.groupe = cadre.groupe;
    message.epoque = cadre.epoque;
    message.type = type;
    message.donnees_authentifiees = cadre.donnees_authentifiees;
    auto chiffre = aead_chiffrer(cle->cle, cle->nonce,
                                 aad_contenu(cadre.groupe, cadre.epoque, type, cadre.donnees_authentifiees),
                                 clair.octets());
    if (!chiffre) return std::unexpected(chiffre.error());
    message.chiffre = std::move(*chiffre);

    // The ciphertext must be in place before this call, as the key and nonce depend on it.
    auto cles_emetteur = cles_donnees_emetteur(secret_donnees_emetteur, message.chiffre);
    if (!cles_emetteur) return std::unexpected(cles_emetteur.error());
    auto emetteur_encode = encoder(emetteur);
    if (!emetteur_encode) return std::unexpected(emetteur_encode.error());
    auto emetteur_chiffre =
        aead_chiffrer(cles_emetteur->cle, cles_emetteur->nonce,
                      aad_donnees_emetteur(cadre.groupe, cadre.epoque, type), *emetteur_encode);
    if (!emetteur_chiffre) return std::unexpected(emetteur_chiffre.error());
    message.emetteur_chiffre = std::move(*emetteur_chiffre);
    return message;
}

// Works in the opposite order to proteger_prive(): the sender data is opened first, since it names
// the leaf, the generation and the guard needed to open the content.
Resultat<ContenuAuthentifie> deproteger_prive(const MessagePrive& message, Vue secret_donnees_emetteur,
                                              ArbreSecrets& secrets) {
    auto cles_emetteur = cles_donnees_emetteur(secret_donnees_emetteur, message.chiffre);
    if (!cles_emetteur) return std::unexpected(cles_emetteur.error());
    auto emetteur_clair = aead_dechiffrer(cles_emetteur->cle, cles_emetteur->nonce,
                                          aad_donnees_emetteur(message.groupe, message.epoque, message.type),
                                          message.emetteur_chiffre);
    if (!emetteur_clair) return std::unexpected(emetteur_clair.error());
    auto emetteur = decoder<DonneesEmetteur>(*emetteur_clair);
    if (!emetteur) return std::unexpected(emetteur.error());

    // The key is spent only if the content opens: a message damaged in transit leaves it in place.
    ArbreSecrets avant = secrets;
    // This call may change `secrets`, so the copy must be taken before it. The type chooses the
    // ratchet here and is also part of the additional data, so an altered type makes decryption
    // fail.
    auto cle = secrets.cle(emetteur->feuille, ratchet_pour(message.type), emetteur->generation);
    if (!cle) return std::unexpected(cle.error());
    appliquer_garde(cle->nonce, emetteur->garde);
    auto clair = aead_dechiffrer(
        cle->cle, cle->nonce,
        aad_contenu(message.groupe, message.epoque, message.type, message.donnees_authentifiees),
        message.chiffre);
    if (!clair) {
        // Puts back the whole tree, including any generations passed over to reach this one, so
        // the genuine message can still be opened later.
        secrets = std::move(avant);
        return std::unexpected(clair.error());
    }

    ContenuAuthentifie resultat;
    resultat.format = FormatFil::MessagePrive;
    ContenuCadre& cadre = resultat.contenu;
    cadre.groupe = message.groupe;
    cadre.epoque = message.epoque;
    // The type is fixed because proteger_prive() accepts only members as senders.
    cadre.emetteur = Emetteur{TypeEmetteur::Membre, emetteur->feuille};
    cadre.donnees_authentifiees = message.donnees_authentifiees;
    Lecteur l(*clair);
    lire_corps(l, cadre, message.type);
    lire_auth(l, resultat.auth, message.type);
    // From here on the content has been decrypted, so a badly formed body gives an error but the
    // key stays spent.
    if (!l.ok()) return std::unexpected(*l.erreur());
    const Octets remplissage = l.brut(l.reste());
    // With a padding of 3, exactly three zero bytes are left here; one that is not zero rejects
    // the message. No padding at all is accepted.
    if (!std::all_of(remplissage.begin(), remplissage.end(), [](std::uint8_t o) { return o == 0; }))
        return std::unexpected(Erreur::Encodage);
    return resultat;
}

}  // namespace tarvenn::mls
