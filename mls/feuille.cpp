/*
 * Encodes, decodes, signs and verifies the nodes of the ratchet tree. ecrire_corps writes the leaf
 * fields that are both sent and signed: ecrire adds the signature to them, while feuille_a_signer
 * adds the group and the index where the source calls for it. Signing and verifying both go
 * through feuille_a_signer, so they work on the same bytes.
 */
#include "mls/feuille.h"

#include "mls/etiquettes.h"

namespace tarvenn::mls {

namespace {

void ecrire_corps(Ecrivain& e, const NoeudFeuille& v) {
    e.opaque(v.cle_chiffrement);
    e.opaque(v.cle_signature);
    ecrire(e, v.identifiant);
    ecrire(e, v.capacites);
    e.u8(static_cast<std::uint8_t>(v.source));
    // The source selects at most one extra field: a lifetime, a parent hash, or nothing for an
    // update. The reader's switch has to agree.
    if (v.source == SourceFeuille::PaquetCles) {
        ecrire(e, v.duree_vie);
    } else if (v.source == SourceFeuille::Commit) {
        e.opaque(v.hachage_parent);
    }
    ecrire(e, v.extensions);
}

}  // namespace

void lire(Lecteur& l, NoeudFeuille& v) {
    v.cle_chiffrement = l.opaque();
    v.cle_signature = l.opaque();
    lire(l, v.identifiant);
    lire(l, v.capacites);
    const std::uint8_t source = l.u8();
    switch (source) {
        case 1:
            lire(l, v.duree_vie);
            break;
        // This source has no field of its own, and is listed so that the default case does not
        // refuse it.
        case 2:
            break;
        case 3:
            v.hachage_parent = l.opaque();
            break;
        default:
            l.echouer(Erreur::Encodage);
    }
    v.source = static_cast<SourceFeuille>(source);
    lire(l, v.extensions);
    v.signature = l.opaque();
}

void ecrire(Ecrivain& e, const NoeudFeuille& v) {
    ecrire_corps(e, v);
    e.opaque(v.signature);
}

void lire(Lecteur& l, NoeudParent& v) {
    v.cle_chiffrement = l.opaque();
    v.hachage_parent = l.opaque();
    lire(l, v.non_fusionnees);
}

void ecrire(Ecrivain& e, const NoeudParent& v) {
    e.opaque(v.cle_chiffrement);
    e.opaque(v.hachage_parent);
    ecrire(e, v.non_fusionnees);
}

void lire(Lecteur& l, Noeud& v) {
    // The leading byte tells a leaf (1) from a parent (2), as ecrire writes it. On another value v
    // keeps its content and the reader is marked as failed.
    switch (l.u8()) {
        case 1: {
            NoeudFeuille f;
            lire(l, f);
            v = std::move(f);
            break;
        }
        case 2: {
            NoeudParent p;
            lire(l, p);
            v = std::move(p);
            break;
        }
        default:
            l.echouer(Erreur::Encodage);
    }
}

void ecrire(Ecrivain& e, const Noeud& v) {
    if (const auto* f = std::get_if<NoeudFeuille>(&v)) {
        e.u8(1);
        ecrire(e, *f);
    } else {
        e.u8(2);
        ecrire(e, std::get<NoeudParent>(v));
    }
}

Resultat<Octets> feuille_a_signer(const NoeudFeuille& feuille, Vue groupe, std::uint32_t index) {
    Ecrivain e;
    ecrire_corps(e, feuille);
    // A key package leaf is signed before its group is known, so the group and the index are added
    // only for leaves from an update or a commit. Such a signature holds for one place in one
    // group: a leaf signed for index 3 fails at index 5.
    if (feuille.source == SourceFeuille::MiseAJour || feuille.source == SourceFeuille::Commit) {
        e.opaque(groupe);
        e.u32(index);
    }
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

Statut verifier_feuille(const NoeudFeuille& feuille, Vue groupe, std::uint32_t index) {
    auto tbs = feuille_a_signer(feuille, groupe, index);
    if (!tbs) return std::unexpected(tbs.error());
    return verifier_avec_etiquette(feuille.cle_signature, "LeafNodeTBS", *tbs, feuille.signature);
}

Statut signer_feuille(NoeudFeuille& feuille, CleSignature cle_privee, Vue groupe, std::uint32_t index) {
    auto tbs = feuille_a_signer(feuille, groupe, index);
    if (!tbs) return std::unexpected(tbs.error());
    auto signature = signer_avec_etiquette(cle_privee, "LeafNodeTBS", *tbs);
    if (!signature) return std::unexpected(signature.error());
    // A later change to a field that ecrire_corps writes makes this signature invalid. If signing
    // fails, the former signature stays.
    feuille.signature = std::move(*signature);
    return {};
}

}  // namespace tarvenn::mls
