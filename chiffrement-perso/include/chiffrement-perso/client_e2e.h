// The end-to-end client of one device: its identity, device and master keys, attestation, local device
// directory, contact key book, per-conversation flags, linking secret, revoked devices and MLS key store.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chiffrement-perso/cles_ed25519.h"
#include "mls/magasin_cles.h"

namespace tarvenn::chiffrement {

inline constexpr std::size_t taille_secret_liaison = 15;

// The public record of one device; all members are Base64 texts or ids.
struct AppareilPublic {
    std::string compte_id;
    std::string appareil_id;
    std::string cle_signature;  // the device's Ed25519 public key
    std::string cle_maitre;     // the master public key of its account
    std::string attestation;    // signature by that master key over the device's attestation text
    bool operator==(const AppareilPublic&) const = default;
};

// What this device trusts for one contact account.
struct EntreeCle {
    std::string cle_maitre;
    bool verifie = false;            // the user confirmed this key
    bool alerte_changement = false;  // a new key was seen and not yet accepted
    std::vector<std::string> anciennes;
    bool operator==(const EntreeCle&) const = default;
};

struct CarnetCles {
    std::map<std::string, EntreeCle> contacts;  // by compteId
    bool operator==(const CarnetCles&) const = default;
};

struct InfoGroupe {
    bool bloque = false;  // a member that failed the member check was added: the conversation stays shut
    bool retire = false;  // a commit removed this device
    bool operator==(const InfoGroupe&) const = default;
};

// What a device that joins an existing account hands to an approving device.
struct DemandeAppareil {
    std::string compte_id;
    std::string appareil_id;
    std::string cle_signature;
    std::string secret;  // Base64 of the 15-byte linking secret
    bool operator==(const DemandeAppareil&) const = default;
};

// Plain data, reached by one thread at a time (the holder of the personal space's lock).
struct ClientE2e {
    // The MLS key store starts empty: the constructors of this module write the device pair into it.
    ClientE2e(std::string compte, std::string appareil, PaireEd25519 cle)
        : compte_id(std::move(compte)), appareil_id(std::move(appareil)), cle_appareil(std::move(cle)) {}

    std::string compte_id;
    std::string appareil_id;
    PaireEd25519 cle_appareil;
    std::optional<PaireEd25519> cle_maitre;
    std::optional<std::string> attestation;
    std::optional<std::string> cle_maitre_publique;
    std::map<std::string, AppareilPublic> annuaire;  // by appareilId, byte order
    CarnetCles carnet;
    std::map<std::string, InfoGroupe> groupes;  // by conversation id
    std::optional<std::string> secret_liaison;
    std::set<std::string> revoques;
    mls::MagasinCles magasin;
};

// A device key drawn from the system's random source, stored in the key store as the MLS signature pair.
ClientE2e nouvelle_identite_appareil(std::string compte_id, std::string appareil_id);

struct ClientEtDemande {
    ClientE2e client;
    DemandeAppareil demande;
};
// A device joining an existing account: a fresh identity and a 15-byte linking secret.
ClientEtDemande nouveau_client(std::string compte_id, std::string appareil_id);

// The first device of an account: a fresh identity and a fresh master key that attests it.
ClientE2e nouveau_client_avec_cle_maitresse(std::string compte_id, std::string appareil_id);

// Installs the master key (wiping an earlier seed), attests this device with it and enters the device's own
// record in the directory. Cannot fail.
void attacher_cle_maitresse(ClientE2e& client, PaireEd25519 maitre);

// None while the master public key or the attestation is missing.
std::optional<AppareilPublic> appareil_public_propre(const ClientE2e& client);

// The key store's entries sorted by unsigned key bytes, and a new store from such a list (a later equal
// key replaces an earlier one). Together they undo a failed MLS operation.
using EntreesStockage = std::vector<mls::MagasinCles::Entree>;
EntreesStockage capturer_stockage(const mls::MagasinCles& magasin);
mls::MagasinCles restaurer_stockage(EntreesStockage entrees);

}  // namespace tarvenn::chiffrement
