// Welcome processing steps (RFC 9420 §12.4.3): sealing and opening GroupSecrets and GroupInfo,
// and signing and checking a GroupInfo.
#pragma once

#include "mls/asymetrique.h"
#include "mls/bienvenue.h"

namespace tarvenn::mls {

// welcome_secret from a joiner secret and a PSK secret.
Resultat<Octets> secret_bienvenue(Vue secret_adhesion, Vue secret_psk);

// GroupSecrets for the member whose KeyPackageRef is `reference`, with the KeyPackage's init key.
Resultat<SecretsGroupe> ouvrir_secrets(const Bienvenue& bienvenue, Vue reference, Vue cle_init_privee);
Resultat<SecretsChiffres> sceller_secrets(const SecretsGroupe& secrets, Vue reference, Vue cle_init_publique,
                                          Vue info_chiffree);

Resultat<InfoGroupe> ouvrir_info(Vue info_chiffree, Vue secret_bienvenue);
Resultat<Octets> sceller_info(const InfoGroupe& info, Vue secret_bienvenue);

Statut signer_info(InfoGroupe& info, CleSignature cle_signature);
Statut verifier_info(const InfoGroupe& info, Vue cle_signature_publique);

}  // namespace tarvenn::mls
