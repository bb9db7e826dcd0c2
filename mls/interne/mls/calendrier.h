// The key schedule (RFC 9420 §8): one epoch's secrets from the previous init secret, the commit
// secret, the PSK secret and the group context; the PSK secret itself (§8.4) and the exporter (§8.5).
#pragma once

#include <string_view>

#include "mls/contenu.h"

namespace tarvenn::mls {

struct SecretsEpoque {
    Octets secret_adhesion;  // joiner_secret
    Octets secret_bienvenue;
    Octets secret_epoque;
    Octets secret_donnees_emetteur;  // sender_data_secret
    Octets secret_chiffrement;       // encryption_secret
    Octets secret_exportateur;
    Octets secret_externe;
    Octets cle_confirmation;
    Octets cle_appartenance;  // membership_key
    Octets psk_reprise;       // resumption_psk
    Octets authentifiant;     // epoch_authenticator
    Octets secret_init;       // init_secret of the next epoch
};

// From the previous epoch's init secret (the first epoch of a group starts from a random one).
Resultat<SecretsEpoque> calculer_epoque(Vue secret_init_precedent, Vue secret_commit, Vue secret_psk,
                                        const ContexteGroupe& contexte);
// From a joiner secret received in a Welcome.
Resultat<SecretsEpoque> calculer_epoque_depuis_adhesion(Vue secret_adhesion, Vue secret_psk,
                                                        const ContexteGroupe& contexte);

struct PskEntree {
    IdPsk id;
    Octets secret;
};

// psk_secret over the PSKs in order; Nh zero bytes when there is none.
Resultat<Octets> calculer_secret_psk(const std::vector<PskEntree>& psks);

// MLS-Exporter(label, context, length).
Resultat<Octets> exporter(Vue secret_exportateur, std::string_view etiquette, Vue contexte,
                          std::uint16_t longueur);

// The external HPKE public key of an epoch (DeriveKeyPair of external_secret).
Resultat<Octets> cle_publique_externe(Vue secret_externe);

}  // namespace tarvenn::mls
