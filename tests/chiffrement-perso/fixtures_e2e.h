// Fixed keys and ids shared by the end-to-end core's tests (the RFC 8032 test seeds), small byte helpers
// and a readable print of the crypto errors.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "chiffrement-perso/client_e2e.h"
#include "commun/hex.h"
#include "mls/stockage.h"

namespace tarvenn::chiffrement {

// Readable failures in test output.
inline void PrintTo(const ErreurChiffrement& e, std::ostream* os) {
    *os << "ErreurChiffrement(" << static_cast<int>(e.genre) << ", \"" << e.detail << "\")";
}

}  // namespace tarvenn::chiffrement

namespace tarvenn::chiffrement::test {

inline Octets hex(std::string_view texte) {
    return commun::decoder_hex(texte).value();
}

inline Octets sequence(std::size_t n) {
    Octets o(n);
    for (std::size_t i = 0; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(i);
    return o;
}

inline const Octets graine_appareil = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
inline const Octets graine_maitre = hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
inline const std::string compte = "cpt_1";
inline const std::string appareil = "app_0123456789abcdef01234567";

// The device of the fixed seeds, with the fixed master key attached.
inline ClientE2e client_fixe() {
    ClientE2e client = nouvelle_identite_appareil(compte, appareil);
    client.cle_appareil = PaireEd25519::depuis_graine(graine_appareil, "clé").value();
    mls::definir_signature(client.magasin, graine_appareil);
    attacher_cle_maitresse(client, PaireEd25519::depuis_graine(graine_maitre, "clé").value());
    return client;
}

}  // namespace tarvenn::chiffrement::test
