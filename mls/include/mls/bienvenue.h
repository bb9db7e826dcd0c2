// Joining structures (RFC 9420 §12.4.3): GroupInfo and its to-be-signed form, GroupSecrets,
// and the Welcome message with its per-member encrypted secrets.
#pragma once

#include "mls/contenu.h"

namespace tarvenn::mls {

// Carries a newcomer into a group: it finds its SecretsChiffres in Bienvenue by reference,
// decrypts that into SecretsGroupe, then derives from the joiner secret and any PSKs the key that
// opens info_chiffree, an encrypted InfoGroupe.
struct InfoGroupe {
    ContexteGroupe contexte;
    std::vector<Extension> extensions;
    Octets tag_confirmation;
    std::uint32_t signataire = 0;
    Octets signature;
    bool operator==(const InfoGroupe&) const = default;
};

struct SecretsGroupe {
    Octets secret_adhesion;  // joiner_secret
    // Absent when the commit had no path; encoded as a single 0 byte, whereas a present value
    // starts with 1.
    std::optional<Octets> secret_chemin;
    std::vector<IdPsk> psks;
    bool operator==(const SecretsGroupe&) const = default;
};

struct SecretsChiffres {    // EncryptedGroupSecrets
    Octets nouveau_membre;  // KeyPackageRef
    ChiffreHpke secrets;
    bool operator==(const SecretsChiffres&) const = default;
};

struct Bienvenue {  // Welcome
    std::uint16_t suite = 0;
    std::vector<SecretsChiffres> secrets;
    Octets info_chiffree;
    bool operator==(const Bienvenue&) const = default;
};

void lire(Lecteur& l, InfoGroupe& v);
void ecrire(Ecrivain& e, const InfoGroupe& v);
void lire(Lecteur& l, SecretsGroupe& v);
void ecrire(Ecrivain& e, const SecretsGroupe& v);
// The vector templates of codec.h call this overload for each element of Bienvenue::secrets.
void lire(Lecteur& l, SecretsChiffres& v);
void ecrire(Ecrivain& e, const SecretsChiffres& v);
void lire(Lecteur& l, Bienvenue& v);
void ecrire(Ecrivain& e, const Bienvenue& v);

// Covers the fields before `signature`, so tag_confirmation must be set before signing.
Resultat<Octets> info_groupe_a_signer(const InfoGroupe& info);

}  // namespace tarvenn::mls
