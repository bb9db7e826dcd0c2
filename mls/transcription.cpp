/*
 * Chains a group's commits into a running hash: the confirmed hash covers the previous interim
 * hash and the commit, and the interim hash adds the confirmation tag for the next commit to build
 * on.
 */
#include "mls/transcription.h"

#include "mls/crypto.h"

namespace tarvenn::mls {

Resultat<Octets> hachage_transcription_confirme(Vue intermediaire_precedent,
                                                const ContenuAuthentifie& commit) {
    if (commit.contenu.type() != TypeContenu::Commit) return std::unexpected(Erreur::Encodage);
    Ecrivain e;
    e.brut(intermediaire_precedent);
    e.u16(static_cast<std::uint16_t>(commit.format));
    ecrire(e, commit.contenu);
    // The signature is covered but not the confirmation tag, which is itself computed from this
    // hash.
    e.opaque(commit.auth.signature);
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return hacher(e.octets());
}

Octets hachage_transcription_intermediaire(Vue confirme, Vue tag) {
    Ecrivain e;
    e.brut(confirme);
    e.opaque(tag);
    return hacher(e.octets());
}

Octets tag_confirmation(Vue cle_confirmation, Vue hachage_confirme) {
    return hmac(cle_confirmation, hachage_confirme);
}

bool verifier_tag_confirmation(Vue cle_confirmation, Vue hachage_confirme, Vue tag) {
    // Compared in constant time so that the duration does not tell how many bytes matched.
    return egaux_temps_constant(tag_confirmation(cle_confirmation, hachage_confirme), tag);
}

}  // namespace tarvenn::mls
