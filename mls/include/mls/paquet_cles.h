// KeyPackage (RFC 9420 §10): wire form, to-be-signed form, signature and reference.
// Content checks (lifetime, suite, capabilities) belong to the group layer.
#pragma once

#include "mls/feuille.h"

namespace tarvenn::mls {

struct PaquetCles {
    std::uint16_t version = version_mls10;
    std::uint16_t suite = 0;
    Octets cle_init;
    NoeudFeuille feuille;
    std::vector<Extension> extensions;
    Octets signature;
    bool operator==(const PaquetCles&) const = default;
};

void lire(Lecteur& l, PaquetCles& v);
void ecrire(Ecrivain& e, const PaquetCles& v);

Resultat<Octets> paquet_a_signer(const PaquetCles& paquet);
Statut verifier_paquet(const PaquetCles& paquet);
Resultat<Octets> reference(const PaquetCles& paquet);

}  // namespace tarvenn::mls
