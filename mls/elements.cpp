/*
 * Encodes and decodes the small structures that leaves, key packages and encrypted secrets are
 * made of; each lire follows the field order of its ecrire, so the two must change together.
 */
#include "mls/elements.h"

namespace tarvenn::mls {

void lire(Lecteur& l, Extension& v) {
    v.type = l.u16();
    v.donnees = l.opaque();
}

void ecrire(Ecrivain& e, const Extension& v) {
    e.u16(v.type);
    e.opaque(v.donnees);
}

void lire(Lecteur& l, Identifiant& v) {
    v.type = l.u16();
    switch (v.type) {
        case identifiant_basique:
            v.identite = l.opaque();
            break;
        case identifiant_x509:
            lire(l, v.certificats);
            break;
        default:
            // Without a length, the body of an unknown kind cannot be skipped.
            l.echouer(Erreur::NonPrisEnCharge);
    }
}

void ecrire(Ecrivain& e, const Identifiant& v) {
    e.u16(v.type);
    // lire lets through only the basic and x509 types; here whatever is not x509 is written with
    // its identite.
    if (v.type == identifiant_x509) {
        ecrire(e, v.certificats);
    } else {
        e.opaque(v.identite);
    }
}

void lire(Lecteur& l, Capacites& v) {
    // The lists carry no tag and only their position tells them apart, so two swapped ones could
    // still decode and mean something else.
    lire(l, v.versions);
    lire(l, v.suites);
    lire(l, v.extensions);
    lire(l, v.propositions);
    lire(l, v.identifiants);
}

void ecrire(Ecrivain& e, const Capacites& v) {
    ecrire(e, v.versions);
    ecrire(e, v.suites);
    ecrire(e, v.extensions);
    ecrire(e, v.propositions);
    ecrire(e, v.identifiants);
}

void lire(Lecteur& l, DureeVie& v) {
    v.debut = l.u64();
    v.fin = l.u64();
}

void ecrire(Ecrivain& e, const DureeVie& v) {
    e.u64(v.debut);
    e.u64(v.fin);
}

void lire(Lecteur& l, ChiffreHpke& v) {
    v.kem = l.opaque();
    v.chiffre = l.opaque();
}

void ecrire(Ecrivain& e, const ChiffreHpke& v) {
    e.opaque(v.kem);
    e.opaque(v.chiffre);
}

}  // namespace tarvenn::mls
