// Texts the end-to-end core signs or MACs, each a domain label and fields separated by one zero byte: the
// device-linking MACs and transport key, device attestations, cancellations, and the key-text readers.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "chiffrement-perso/client_e2e.h"

namespace tarvenn::chiffrement {

inline constexpr std::string_view etiquette_liaison_cle = "e2e-perso-liaison-cle-v1";
inline constexpr std::string_view etiquette_liaison = "e2e-perso-liaison-v1";
inline constexpr std::string_view etiquette_transport = "e2e-perso-transport-cle-maitre-v1";
inline constexpr std::string_view etiquette_attestation = "e2e-perso-attestation-v1";
inline constexpr std::string_view etiquette_annulation = "e2e-perso-annulation-v1";

// The label, one 0x00, then the fields separated by one 0x00 (none after the last, written even around
// empty fields).
Octets texte_etiquete(std::string_view etiquette, std::initializer_list<std::string_view> champs);

// HMAC-SHA-256 keyed by the 15-byte linking secret (Base64) over the parts concatenated, as Base64.
ResultatChiffrement<std::string> hmac_liaison(std::string_view secret, std::initializer_list<Vue> parties);
ResultatChiffrement<std::string> empreinte_liaison(const DemandeAppareil& demande);
ResultatChiffrement<std::string> preuve_liaison(std::string_view secret, std::string_view compte_id,
                                                std::string_view appareil_id, std::string_view cle_signature,
                                                std::string_view cle_maitre, std::string_view attestation);
// The 32-byte AES-256 key that carries the master seed to the joining device `appareil_id`.
ResultatChiffrement<Octets> cle_transport_maitresse(std::string_view secret, std::string_view appareil_id);

ResultatChiffrement<PaireEd25519> cle_maitresse_depuis_graine(Vue graine);

Octets texte_attestation(std::string_view compte_id, std::string_view appareil_id, Vue cle_publique);
std::string signer_attestation(const PaireEd25519& maitre, std::string_view compte_id,
                               std::string_view appareil_id, Vue cle_publique);
// Proves only that the record's cleMaitre attests the device; whether to trust that key is the caller's.
StatutChiffrement verifier_attestation(const AppareilPublic& appareil);

// Signature by the client's master key over the cancellation of the pending replacement `cle_en_attente`.
ResultatChiffrement<std::string> signer_annulation(const ClientE2e& client, std::string_view cle_en_attente);

// Marks the contact verified (and clears its alert) only when its entry holds exactly `cle_maitre`.
bool marquer_contact_verifie(CarnetCles& carnet, const std::string& compte_id, std::string_view cle_maitre);

std::string cle_signature_base64(const ClientE2e& client);
// A 32-byte Ed25519 public key that is a valid curve point, else Format carrying "clé publique".
ResultatChiffrement<Octets> cle_verification_base64(std::string_view texte);
// A 64-byte signature, else SignatureInvalide.
ResultatChiffrement<Octets> signature_base64(std::string_view texte);

}  // namespace tarvenn::chiffrement
