/*
 * Converts proposals, and the commits that carry them, to and from their wire form. Each type has
 * a reader and a writer that must visit the fields in the same order, as the bytes hold no field
 * names. Types with several forms put a numeric code first, which picks the body on reading.
 * Errors are recorded in the reader instead of being returned, so the caller has to check it once
 * reading ends.
 */
#include "mls/propositions.h"

namespace tarvenn::mls {

void lire(Lecteur& l, IdPsk& v) {
    v.type = l.u8();
    // The type decides which fields are present; the nonce follows in both forms. Fields of the
    // other form are not touched and keep their earlier values.
    if (v.type == 1) {
        v.id = l.opaque();
    } else if (v.type == 2) {
        v.usage = l.u8();
        // Reading goes on after a bad usage, but the recorded error still marks the whole value as
        // invalid.
        if (v.usage < 1 || v.usage > 3) l.echouer(Erreur::Encodage);
        v.groupe = l.opaque();
        v.epoque = l.u64();
    } else {
        l.echouer(Erreur::Encodage);
    }
    v.nonce = l.opaque();
}

void ecrire(Ecrivain& e, const IdPsk& v) {
    e.u8(v.type);
    if (v.type == 1) {
        e.opaque(v.id);
    } else {
        e.u8(v.usage);
        e.opaque(v.groupe);
        e.u64(v.epoque);
    }
    e.opaque(v.nonce);
}

void lire(Lecteur& l, Ajout& v) {
    lire(l, v.paquet);
}
void ecrire(Ecrivain& e, const Ajout& v) {
    ecrire(e, v.paquet);
}
void lire(Lecteur& l, MiseAJour& v) {
    lire(l, v.feuille);
}
void ecrire(Ecrivain& e, const MiseAJour& v) {
    ecrire(e, v.feuille);
}
void lire(Lecteur& l, Retrait& v) {
    v.feuille = l.u32();
}
void ecrire(Ecrivain& e, const Retrait& v) {
    e.u32(v.feuille);
}
void lire(Lecteur& l, PropositionPsk& v) {
    lire(l, v.psk);
}
void ecrire(Ecrivain& e, const PropositionPsk& v) {
    ecrire(e, v.psk);
}

void lire(Lecteur& l, Reinit& v) {
    v.groupe = l.opaque();
    v.version = l.u16();
    v.suite = l.u16();
    lire(l, v.extensions);
}

void ecrire(Ecrivain& e, const Reinit& v) {
    e.opaque(v.groupe);
    e.u16(v.version);
    e.u16(v.suite);
    ecrire(e, v.extensions);
}

void lire(Lecteur& l, InitExterne& v) {
    v.kem = l.opaque();
}
void ecrire(Ecrivain& e, const InitExterne& v) {
    e.opaque(v.kem);
}
void lire(Lecteur& l, ExtensionsContexte& v) {
    lire(l, v.extensions);
}
void ecrire(Ecrivain& e, const ExtensionsContexte& v) {
    ecrire(e, v.extensions);
}

namespace {

// Builds a fresh body and puts it in the variant, replacing the previous one, even when the read
// failed.
template <class T>
void lire_corps(Lecteur& l, Proposition& v) {
    T corps{};
    lire(l, corps);
    v.corps = std::move(corps);
}

}  // namespace

void lire(Lecteur& l, Proposition& v) {
    // These codes must agree with the values type() gives, which ecrire() puts on the wire.
    switch (l.u16()) {
        case 1:
            lire_corps<Ajout>(l, v);
            break;
        case 2:
            lire_corps<MiseAJour>(l, v);
            break;
        case 3:
            lire_corps<Retrait>(l, v);
            break;
        case 4:
            lire_corps<PropositionPsk>(l, v);
            break;
        case 5:
            lire_corps<Reinit>(l, v);
            break;
        case 6:
            lire_corps<InitExterne>(l, v);
            break;
        case 7:
            lire_corps<ExtensionsContexte>(l, v);
            break;
        default:
            // A body has no length in front of it, so an unknown one cannot be skipped to reach
            // the next proposal.
            l.echouer(Erreur::NonPrisEnCharge);
    }
}

void ecrire(Ecrivain& e, const Proposition& v) {
    e.u16(static_cast<std::uint16_t>(v.type()));
    std::visit([&](const auto& corps) { ecrire(e, corps); }, v.corps);
}

// Code 1 is followed by a whole proposal, code 2 by the bytes of a reference to one. The reference
// is not resolved here.
void lire(Lecteur& l, PropositionOuRef& v) {
    switch (l.u8()) {
        case 1: {
            Proposition p;
            lire(l, p);
            v.valeur = std::move(p);
            break;
        }
        case 2:
            v.valeur = l.opaque();
            break;
        default:
            l.echouer(Erreur::Encodage);
    }
}

void ecrire(Ecrivain& e, const PropositionOuRef& v) {
    if (const auto* p = std::get_if<Proposition>(&v.valeur)) {
        e.u8(1);
        ecrire(e, *p);
    } else {
        e.u8(2);
        // std::get throws if the variant holds neither form, so a new alternative would need its
        // own code here and in the reader.
        e.opaque(std::get<Octets>(v.valeur));
    }
}

void lire(Lecteur& l, NoeudChemin& v) {
    v.cle_chiffrement = l.opaque();
    lire(l, v.secrets_chiffres);
}

void ecrire(Ecrivain& e, const NoeudChemin& v) {
    e.opaque(v.cle_chiffrement);
    ecrire(e, v.secrets_chiffres);
}

void lire(Lecteur& l, CheminMaj& v) {
    lire(l, v.feuille);
    lire(l, v.noeuds);
}

void ecrire(Ecrivain& e, const CheminMaj& v) {
    ecrire(e, v.feuille);
    ecrire(e, v.noeuds);
}

void lire(Lecteur& l, Commit& v) {
    // The proposals keep their order from the wire, and the path follows them.
    lire(l, v.propositions);
    lire(l, v.chemin);
}

void ecrire(Ecrivain& e, const Commit& v) {
    ecrire(e, v.propositions);
    ecrire(e, v.chemin);
}

}  // namespace tarvenn::mls
