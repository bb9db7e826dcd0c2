// The master seed carried to a joining device, against the independently computed vector, and the
// texts a joining device refuses.
#include "chiffrement-perso/cle_maitresse_chiffree.h"

#include <gtest/gtest.h>

#include "chiffrement-perso/textes_signes.h"
#include "fixtures_e2e.h"

namespace tarvenn::chiffrement {
namespace {

// The 80 characters decode to 60 bytes: the 12-byte nonce 00 to 0b, then 48 bytes of encrypted
// seed. Passing test::sequence(12) as the nonce is what makes the result reproducible.
const std::string vecteur =
    "AAECAwQFBgcICQoLfHgOIk1mtEJ5Ae97NxzB2ox_0EC1udrrH8_RVrHB0CEt-QzWWxzyPLEW39pQaWHG";

TEST(CleMaitresseChiffree, VecteurEtRefus) {
    const Octets cle = cle_transport_maitresse("AAECAwQFBgcICQoLDA0O", test::appareil).value();
    EXPECT_EQ(chiffrer_graine_maitresse(cle, test::appareil, test::graine_maitre, test::sequence(12)).value(),
              vecteur);
    EXPECT_EQ(dechiffrer_graine_maitresse(cle, test::appareil, vecteur).value(), test::graine_maitre);

    const Octets brut = decoder_base64(vecteur).value();
    Octets altere = brut;
    // Index 20 lies past the 12-byte nonce, so the flipped bit is in the encrypted part.
    altere[20] ^= 0x01;
    const ErreurChiffrement invalide{GenreErreur::PreuveAjoutInvalide, {}};
    // The first case keeps the same key and changes only the device identifier, so the identifier
    // must count in decryption itself. Eleven bytes are too few for a nonce and twelve leave
    // nothing after it. The added "=" fails earlier, at decoding, hence the Format error.
    const struct {
        const char* nom;
        std::string appareil, texte;
        ErreurChiffrement attendu;
    } cas[] = {
        {"autre appareil", "app_0123456789abcdef01234568", vecteur, invalide},
        {"altéré", test::appareil, encoder_base64(Vue(altere)), invalide},
        {"11 octets", test::appareil, encoder_base64(Vue(brut).first(11)), invalide},
        {"nonce seul", test::appareil, encoder_base64(Vue(brut).first(12)), invalide},
        {"pas du base64", test::appareil, vecteur + "=", {GenreErreur::Format, "base64"}},
    };
    for (const auto& c : cas)
        EXPECT_EQ(dechiffrer_graine_maitresse(cle, c.appareil, c.texte).error(), c.attendu) << c.nom;
}

}  // namespace
}  // namespace tarvenn::chiffrement
