// Building blocks shared by the MLS wire structures (RFC 9420 §5.3, §7.2): extensions, credentials,
// capabilities, lifetimes and HPKE ciphertexts, with their codecs.
#pragma once

#include <cstdint>
#include <vector>

#include "mls/codec.h"

namespace tarvenn::mls {

inline constexpr std::uint16_t version_mls10 = 1;
inline constexpr std::uint16_t identifiant_basique = 1;
inline constexpr std::uint16_t identifiant_x509 = 2;
inline constexpr std::uint16_t extension_arbre_ratchet = 0x0002;
inline constexpr std::uint16_t extension_dernier_recours = 0x000A;

struct Extension {
    std::uint16_t type = 0;
    Octets donnees;
    bool operator==(const Extension&) const = default;
};

// Credential: basic (an identity) or X.509 (a certificate chain).
struct Identifiant {
    std::uint16_t type = identifiant_basique;
    Octets identite;                  // basic
    std::vector<Octets> certificats;  // x509
    bool operator==(const Identifiant&) const = default;
};

struct Capacites {
    std::vector<std::uint16_t> versions;
    std::vector<std::uint16_t> suites;
    std::vector<std::uint16_t> extensions;
    std::vector<std::uint16_t> propositions;
    std::vector<std::uint16_t> identifiants;
    bool operator==(const Capacites&) const = default;
};

struct DureeVie {
    std::uint64_t debut = 0;  // not_before, seconds since the epoch
    std::uint64_t fin = 0;    // not_after
    bool operator==(const DureeVie&) const = default;
};

struct ChiffreHpke {
    Octets kem;
    Octets chiffre;
    bool operator==(const ChiffreHpke&) const = default;
};

void lire(Lecteur& l, Extension& v);
void ecrire(Ecrivain& e, const Extension& v);
void lire(Lecteur& l, Identifiant& v);
void ecrire(Ecrivain& e, const Identifiant& v);
void lire(Lecteur& l, Capacites& v);
void ecrire(Ecrivain& e, const Capacites& v);
void lire(Lecteur& l, DureeVie& v);
void ecrire(Ecrivain& e, const DureeVie& v);
void lire(Lecteur& l, ChiffreHpke& v);
void ecrire(Ecrivain& e, const ChiffreHpke& v);

}  // namespace tarvenn::mls
