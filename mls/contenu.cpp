/*
 * Translates group contexts, framed contents and the public, private and signed message forms to
 * and from their wire bytes. Each lire takes its fields in the order the matching ecrire puts
 * them, so a field can move only in both at once. The sender type and the content type decide
 * which optional fields are present, which is why they come before the fields that depend on them.
 * Bad values are reported through the reader's echouer, and readers that go on to use the parsed
 * content type test l.ok() first.
 */
#include "mls/contenu.h"

namespace tarvenn::mls {

namespace {

// Accepts 1, 2 and 3, so a wire value of 0 or 4 makes the callers report Erreur::Encodage.
bool type_contenu_valide(std::uint8_t t) {
    return t >= 1 && t <= 3;
}

}  // namespace

void lire(Lecteur& l, ContexteGroupe& v) {
    v.version = l.u16();
    v.suite = l.u16();
    v.groupe = l.opaque();
    v.epoque = l.u64();
    v.hachage_arbre = l.opaque();
    v.hachage_transcription = l.opaque();
    lire(l, v.extensions);
}

void ecrire(Ecrivain& e, const ContexteGroupe& v) {
    e.u16(v.version);
    e.u16(v.suite);
    e.opaque(v.groupe);
    e.u64(v.epoque);
    e.opaque(v.hachage_arbre);
    e.opaque(v.hachage_transcription);
    ecrire(e, v.extensions);
}

void lire(Lecteur& l, Emetteur& v) {
    const std::uint8_t type = l.u8();
    if (type < 1 || type > 4) l.echouer(Erreur::Encodage);
    v.type = static_cast<TypeEmetteur>(type);
    // Types 3 and 4 have no index on the wire, so it is reset here instead of keeping what v held
    // before.
    v.index = 0;
    if (type == 1 || type == 2) v.index = l.u32();
}

void ecrire(Ecrivain& e, const Emetteur& v) {
    e.u8(static_cast<std::uint8_t>(v.type));
    // This has to pick the same types as the numeric test in the reader: an index written for a
    // type that is read without one would shift all the fields after it.
    if (v.type == TypeEmetteur::Membre || v.type == TypeEmetteur::Externe) e.u32(v.index);
}

// The wire type chooses which alternative goes into corps. It is stored nowhere else, so corps is
// the only record of it.
void lire_corps(Lecteur& l, ContenuCadre& v, TypeContenu type) {
    switch (type) {
        case TypeContenu::Application:
            v.corps = l.opaque();
            break;
        case TypeContenu::Proposition: {
            Proposition p;
            lire(l, p);
            v.corps = std::move(p);
            break;
        }
        case TypeContenu::Commit: {
            Commit c;
            lire(l, c);
            v.corps = std::move(c);
            break;
        }
    }
}

void ecrire_corps(Ecrivain& e, const ContenuCadre& v) {
    // The alternative held selects the ecrire overload, so each type that corps can hold needs
    // one, raw application bytes included.
    std::visit([&](const auto& corps) { ecrire(e, corps); }, v.corps);
}

void lire(Lecteur& l, ContenuCadre& v) {
    v.groupe = l.opaque();
    v.epoque = l.u64();
    lire(l, v.emetteur);
    v.donnees_authentifiees = l.opaque();
    const std::uint8_t type = l.u8();
    if (!type_contenu_valide(type)) {
        l.echouer(Erreur::Encodage);
        // The type alone says how the body is laid out, so nothing after an unknown one can be
        // parsed.
        return;
    }
    lire_corps(l, v, static_cast<TypeContenu>(type));
}

void ecrire(Ecrivain& e, const ContenuCadre& v) {
    e.opaque(v.groupe);
    e.u64(v.epoque);
    ecrire(e, v.emetteur);
    e.opaque(v.donnees_authentifiees);
    e.u8(static_cast<std::uint8_t>(v.type()));
    ecrire_corps(e, v);
}

void lire_auth(Lecteur& l, AuthContenu& v, TypeContenu type) {
    v.signature = l.opaque();
    // Cleared first so that a reused object does not keep the tag of an earlier commit.
    v.tag_confirmation.clear();
    if (type == TypeContenu::Commit) v.tag_confirmation = l.opaque();
}

void ecrire_auth(Ecrivain& e, const AuthContenu& v, TypeContenu type) {
    e.opaque(v.signature);
    if (type == TypeContenu::Commit) e.opaque(v.tag_confirmation);
}

void lire(Lecteur& l, MessagePublic& v) {
    lire(l, v.contenu);
    // The content type decides whether a confirmation tag follows, so a failed parse must not
    // reach lire_auth.
    if (!l.ok()) return;
    lire_auth(l, v.auth, v.contenu.type());
    v.tag_appartenance.clear();
    if (v.contenu.emetteur.type == TypeEmetteur::Membre) v.tag_appartenance = l.opaque();
}

void ecrire(Ecrivain& e, const MessagePublic& v) {
    ecrire(e, v.contenu);
    ecrire_auth(e, v.auth, v.contenu.type());
    if (v.contenu.emetteur.type == TypeEmetteur::Membre) e.opaque(v.tag_appartenance);
}

void lire(Lecteur& l, MessagePrive& v) {
    v.groupe = l.opaque();
    v.epoque = l.u64();
    const std::uint8_t type = l.u8();
    if (!type_contenu_valide(type)) l.echouer(Erreur::Encodage);
    v.type = static_cast<TypeContenu>(type);
    v.donnees_authentifiees = l.opaque();
    v.emetteur_chiffre = l.opaque();
    v.chiffre = l.opaque();
}

void ecrire(Ecrivain& e, const MessagePrive& v) {
    e.opaque(v.groupe);
    e.u64(v.epoque);
    e.u8(static_cast<std::uint8_t>(v.type));
    e.opaque(v.donnees_authentifiees);
    e.opaque(v.emetteur_chiffre);
    e.opaque(v.chiffre);
}

void lire(Lecteur& l, DonneesEmetteur& v) {
    v.feuille = l.u32();
    v.generation = l.u32();
    const Octets garde = l.brut(4);
    // The size test keeps the copy from reading past a short result when fewer than 4 bytes were
    // available.
    if (garde.size() == 4) std::copy(garde.begin(), garde.end(), v.garde.begin());
}

void ecrire(Ecrivain& e, const DonneesEmetteur& v) {
    e.u32(v.feuille);
    e.u32(v.generation);
    e.brut(v.garde);
}

void lire(Lecteur& l, ContenuAuthentifie& v) {
    const std::uint16_t format = l.u16();
    if (format != 1 && format != 2) l.echouer(Erreur::Encodage);
    v.format = static_cast<FormatFil>(format);
    lire(l, v.contenu);
    if (!l.ok()) return;
    lire_auth(l, v.auth, v.contenu.type());
}

void ecrire(Ecrivain& e, const ContenuAuthentifie& v) {
    e.u16(static_cast<std::uint16_t>(v.format));
    ecrire(e, v.contenu);
    ecrire_auth(e, v.auth, v.contenu.type());
}

}  // namespace tarvenn::mls
