/*
 * Wraps a master seed under a transport key as one Base64 text, and unwraps it again. Sealing puts
 * the nonce in front of the AES-GCM output, so the text carries what the opening needs besides the
 * key and the device id.
 */
#include "chiffrement-perso/cle_maitresse_chiffree.h"

namespace tarvenn::chiffrement {

namespace {

Vue octets_texte(std::string_view texte) {
    return Vue(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size());
}

}  // namespace

ResultatChiffrement<std::string> chiffrer_graine_maitresse(Vue cle_transport, std::string_view appareil_id,
                                                           Vue graine, Vue nonce) {
    // The device id is bound in as associated data: a text sealed for one device fails its tag
    // check when opened with another id.
    auto chiffre = chiffrer_aes_gcm(cle_transport, nonce, octets_texte(appareil_id), graine);
    if (!chiffre) return echec_format("sceller");
    Octets tout(nonce.begin(), nonce.end());
    tout.insert(tout.end(), chiffre->begin(), chiffre->end());
    return encoder_base64(Vue(tout));
}

ResultatChiffrement<Octets> dechiffrer_graine_maitresse(Vue cle_transport, std::string_view appareil_id,
                                                        std::string_view texte) {
    auto octets = decoder_base64(texte);
    if (!octets) return std::unexpected(octets.error());
    // Checked before the split, since first() and subspan() require that many bytes; a missing tag
    // is caught by dechiffrer_aes_gcm.
    if (octets->size() < taille_nonce_aes_gcm) return echec(GenreErreur::PreuveAjoutInvalide);
    const Vue tout(*octets);
    auto graine = dechiffrer_aes_gcm(cle_transport, tout.first(taille_nonce_aes_gcm),
                                     octets_texte(appareil_id), tout.subspan(taille_nonce_aes_gcm));
    if (!graine) return echec(GenreErreur::PreuveAjoutInvalide);
    return std::move(*graine);
}

}  // namespace tarvenn::chiffrement
