/*
 * Fixes the one Base64 form of these records, URL alphabet without padding, on top of the shared
 * codec, and turns a refused text into a Format error.
 */
#include "chiffrement-perso/base64_e2e.h"

#include "commun/base64.h"

namespace tarvenn::chiffrement {

std::string encoder_base64(Vue octets) {
    return commun::encoder_base64(octets, commun::AlphabetBase64::url, commun::Remplissage::sans);
}

std::string encoder_base64(std::string_view octets) {
    return commun::encoder_base64(octets, commun::AlphabetBase64::url, commun::Remplissage::sans);
}

ResultatChiffrement<Octets> decoder_base64(std::string_view texte) {
    auto octets = commun::decoder_base64(texte, commun::AlphabetBase64::url, commun::RemplissageLu::interdit);
    if (!octets) return echec_format("base64");
    return std::move(*octets);
}

Octets octets_de(std::string_view texte) {
    // Copies the characters as raw bytes, with no Base64 decoding.
    return Octets(texte.begin(), texte.end());
}

}  // namespace tarvenn::chiffrement
