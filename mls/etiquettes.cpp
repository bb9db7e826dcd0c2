/*
 * Ties hashes, signatures and encryptions to a label, so that bytes made for one purpose do not
 * pass for another. Signing and HPKE encryption share etiquette_et_contenu, and both ends must
 * build identical bytes from the same label and content, or the verification or the opening fails.
 */
#include "mls/etiquettes.h"

#include <string>

#include "mls/asymetrique.h"
#include "mls/crypto.h"
#include "mls/hpke.h"

namespace tarvenn::mls {

namespace {

// For example, KeyPackageTBS becomes MLS 1.0 KeyPackageTBS; the space that ends the prefix is part
// of the signed bytes.
std::string prefixee(std::string_view etiquette) {
    std::string complete = "MLS 1.0 ";
    complete += etiquette;
    return complete;
}

// struct { opaque label<V>; opaque content<V>; } as used by SignContent and EncryptContext.
Resultat<Octets> etiquette_et_contenu(std::string_view etiquette, Vue contenu) {
    Ecrivain e;
    e.texte(prefixee(etiquette));
    e.opaque(contenu);
    // The writer is tested once after both fields; a failure of either one shows up here.
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

}  // namespace

// The label is used as given, without prefixee: the callers below already pass it with its prefix,
// which would otherwise be doubled.
Octets hachage_reference(std::string_view etiquette, Vue valeur) {
    Ecrivain e;
    e.texte(etiquette);
    e.opaque(valeur);
    return hacher(e.octets());
}

Octets reference_paquet(Vue paquet_encode) {
    return hachage_reference("MLS 1.0 KeyPackage Reference", paquet_encode);
}

Octets reference_proposition(Vue contenu_authentifie) {
    return hachage_reference("MLS 1.0 Proposal Reference", contenu_authentifie);
}

Resultat<Octets> signer_avec_etiquette(CleSignature cle_privee, std::string_view etiquette, Vue contenu) {
    auto message = etiquette_et_contenu(etiquette, contenu);
    if (!message) return std::unexpected(message.error());
    return ed25519_signer(cle_privee, *message);
}

Statut verifier_avec_etiquette(Vue cle_publique, std::string_view etiquette, Vue contenu, Vue signature) {
    auto message = etiquette_et_contenu(etiquette, contenu);
    if (!message) return std::unexpected(message.error());
    return ed25519_verifier(cle_publique, *message, signature);
}

Resultat<ChiffreHpke> chiffrer_avec_etiquette(Vue cle_publique, std::string_view etiquette, Vue contexte,
                                              Vue clair) {
    auto info = etiquette_et_contenu(etiquette, contexte);
    if (!info) return std::unexpected(info.error());
    // The labelled context goes in as the HPKE info and the additional data stays empty.
    // dechiffrer_avec_etiquette passes the same values, and a change on one side alone would make
    // the opening fail.
    auto scelle = hpke::sceller(cle_publique, *info, {}, clair);
    if (!scelle) return std::unexpected(scelle.error());
    return ChiffreHpke{std::move(scelle->enc), std::move(scelle->chiffre)};
}

Resultat<Octets> dechiffrer_avec_etiquette(Vue cle_privee, std::string_view etiquette, Vue contexte,
                                           const ChiffreHpke& chiffre) {
    auto info = etiquette_et_contenu(etiquette, contexte);
    if (!info) return std::unexpected(info.error());
    return hpke::ouvrir(chiffre.kem, cle_privee, *info, {}, chiffre.chiffre);
}

}  // namespace tarvenn::mls
