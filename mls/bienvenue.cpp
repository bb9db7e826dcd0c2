/*
 * Reads and writes the structures that bring a new member into a group. Each lire takes fields in
 * the order its ecrire puts them, so the two must change together. Read errors stay in the
 * Lecteur, which the caller has to check.
 */
#include "mls/bienvenue.h"

namespace tarvenn::mls {

namespace {

// Shared by ecrire and info_groupe_a_signer, so the signed bytes match the ones sent.
void ecrire_corps(Ecrivain& e, const InfoGroupe& v) {
    ecrire(e, v.contexte);
    ecrire(e, v.extensions);
    e.opaque(v.tag_confirmation);
    e.u32(v.signataire);
}

}  // namespace

void lire(Lecteur& l, InfoGroupe& v) {
    lire(l, v.contexte);
    lire(l, v.extensions);
    v.tag_confirmation = l.opaque();
    v.signataire = l.u32();
    v.signature = l.opaque();
}

void ecrire(Ecrivain& e, const InfoGroupe& v) {
    ecrire_corps(e, v);
    e.opaque(v.signature);
}

// Leaves the signature out, since it cannot cover itself. A field too long to encode gives
// TropLong.
Resultat<Octets> info_groupe_a_signer(const InfoGroupe& info) {
    Ecrivain e;
    ecrire_corps(e, info);
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

void lire(Lecteur& l, SecretsGroupe& v) {
    v.secret_adhesion = l.opaque();
    lire(l, v.secret_chemin);
    lire(l, v.psks);
}

void ecrire(Ecrivain& e, const SecretsGroupe& v) {
    e.opaque(v.secret_adhesion);
    ecrire(e, v.secret_chemin);
    ecrire(e, v.psks);
}

void lire(Lecteur& l, SecretsChiffres& v) {
    v.nouveau_membre = l.opaque();
    lire(l, v.secrets);
}

void ecrire(Ecrivain& e, const SecretsChiffres& v) {
    e.opaque(v.nouveau_membre);
    ecrire(e, v.secrets);
}

void lire(Lecteur& l, Bienvenue& v) {
    v.suite = l.u16();
    lire(l, v.secrets);
    v.info_chiffree = l.opaque();
}

void ecrire(Ecrivain& e, const Bienvenue& v) {
    e.u16(v.suite);
    ecrire(e, v.secrets);
    e.opaque(v.info_chiffree);
}

}  // namespace tarvenn::mls
