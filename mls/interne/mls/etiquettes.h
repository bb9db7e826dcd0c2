// Labelled operations of RFC 9420 §5.2–5.3: RefHash and references, SignWithLabel/VerifyWithLabel,
// EncryptWithLabel/DecryptWithLabel (HPKE base mode with an MLS-labelled info string).
#pragma once

#include <string_view>

#include "mls/asymetrique.h"
#include "mls/elements.h"

namespace tarvenn::mls {

// RefHash: the label is used as given (callers pass "MLS 1.0 KeyPackage Reference" in full).
Octets hachage_reference(std::string_view etiquette, Vue valeur);
// MakeKeyPackageRef over an encoded KeyPackage.
Octets reference_paquet(Vue paquet_encode);
// ProposalRef over an encoded AuthenticatedContent.
Octets reference_proposition(Vue contenu_authentifie);

// SignWithLabel / VerifyWithLabel (Ed25519); "MLS 1.0 " is prefixed to the label here.
Resultat<Octets> signer_avec_etiquette(CleSignature cle_privee, std::string_view etiquette, Vue contenu);
Statut verifier_avec_etiquette(Vue cle_publique, std::string_view etiquette, Vue contenu, Vue signature);

// EncryptWithLabel / DecryptWithLabel.
Resultat<ChiffreHpke> chiffrer_avec_etiquette(Vue cle_publique, std::string_view etiquette, Vue contexte,
                                              Vue clair);
Resultat<Octets> dechiffrer_avec_etiquette(Vue cle_privee, std::string_view etiquette, Vue contexte,
                                           const ChiffreHpke& chiffre);

}  // namespace tarvenn::mls
