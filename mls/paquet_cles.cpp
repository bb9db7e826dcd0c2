/*
 * Encodes, decodes and checks a key package. One helper writes the fields that come before the
 * signature, and both the wire form and the bytes to be signed use it, so the two cannot drift
 * apart.
 */
#include "mls/paquet_cles.h"

#include "mls/etiquettes.h"

namespace tarvenn::mls {

namespace {

// Leaves the signature out, since it cannot cover itself. The order must stay that of lire().
void ecrire_corps(Ecrivain& e, const PaquetCles& v) {
    e.u16(v.version);
    e.u16(v.suite);
    e.opaque(v.cle_init);
    ecrire(e, v.feuille);
    ecrire(e, v.extensions);
}

}  // namespace

void lire(Lecteur& l, PaquetCles& v) {
    v.version = l.u16();
    v.suite = l.u16();
    v.cle_init = l.opaque();
    lire(l, v.feuille);
    lire(l, v.extensions);
    v.signature = l.opaque();
}

void ecrire(Ecrivain& e, const PaquetCles& v) {
    ecrire_corps(e, v);
    e.opaque(v.signature);
}

Resultat<Octets> paquet_a_signer(const PaquetCles& paquet) {
    Ecrivain e;
    ecrire_corps(e, paquet);
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

Statut verifier_paquet(const PaquetCles& paquet) {
    auto tbs = paquet_a_signer(paquet);
    if (!tbs) return std::unexpected(tbs.error());
    // The key comes from the package's own leaf, so success shows that the holder of that key
    // signed it, not who the holder is.
    return verifier_avec_etiquette(paquet.feuille.cle_signature, "KeyPackageTBS", *tbs, paquet.signature);
}

Resultat<Octets> reference(const PaquetCles& paquet) {
    // Starts from the encoding of the whole package, not from the shorter bytes that are signed.
    auto encode = encoder(paquet);
    if (!encode) return std::unexpected(encode.error());
    return reference_paquet(*encode);
}

}  // namespace tarvenn::mls
