// Adding a device to an account. The joining device shows its QR payload and linking code, asks the service
// whether an approval arrived, checks it and installs the master key it carries; a device of the account
// that holds the master key lists the pending requests, approves one (scanned QR or typed code) or refuses
// it. Also the cancellation of a pending replacement of the account's master key.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chiffrement-perso/client_e2e.h"
#include "e2e/etat_e2e.h"
#include "e2e/ouverture_e2e.h"

namespace tarvenn::e2e {

inline constexpr const char* texte_aucun_ajout = "Aucun ajout en attente.";
inline constexpr const char* texte_attente_illisible = "attente illisible";
inline constexpr const char* texte_demande_manquante = "demande manquante";
inline constexpr const char* texte_qr_illisible = "QR illisible";
inline constexpr const char* texte_demande_introuvable = "Demande introuvable.";
inline constexpr const char* texte_code_liaison_incorrect =
    "Code de liaison incorrect, ou demande qui ne vient pas de ce téléphone.";
inline constexpr const char* texte_autorisation_refusee = "Autorisation refusée par le service.";
inline constexpr const char* raison_autoriser_appareil = "Autoriser un nouvel appareil sur votre compte";

// The QR payload: URL-safe Base64 of the compact {"appareil":{"appareilId","cleSignature","compteId",
// "secret"},"demande":id}.
std::string qr_liaison(const chiffrement::DemandeAppareil& appareil, std::string_view demande);
// The linking code of a secret (Base64 of 15 bytes) in six groups of four; none for any other secret.
std::optional<std::string> code_liaison(std::string_view secret);

struct QrLiaison {
    chiffrement::DemandeAppareil appareil;
    std::string demande;  // empty when the payload carries no text there
};
// A scanned payload, white space around it ignored. `appareil` is an object (members in any order, unknown
// ones skipped, none twice) or an array of compteId, appareilId, cleSignature, secret. Any failure:
// "QR illisible".
std::expected<QrLiaison, std::string> lire_qr_liaison(std::string_view qr);

// e2e_attente_ajout: {"demandeId","qr","codeLiaison","confirme"}. The linking secret stays in attente.bin
// until the space of the added device is saved in etat.bin; a failure after the master key was received
// keeps that key in attente.bin, and the next call registers the device again from it.
std::expected<JsonE2e, std::string> attente_ajout(EtatE2e& e, const EnregistrementAppareil& enregistrer);

// e2e_demandes_ajout: the service's list of pending requests as it comes, null when it has none.
std::expected<JsonE2e, std::string> demandes_ajout(EtatE2e& e);

// e2e_autoriser_appareil, once the owner confirmed. Both ways check the request against the service's list
// (same id, appareilId, cleSignature, and the linking fingerprint made from the carried secret) before the
// master key leaves this device. Result null.
std::expected<JsonE2e, std::string> autoriser_appareil(EtatE2e& e, const std::optional<std::string>& qr,
                                                       const std::optional<std::string>& demande_id,
                                                       const std::optional<std::string>& code);

// e2e_refuser_appareil: a refusal the service did not take (other than 404) is reported. Result null.
std::expected<JsonE2e, std::string> refuser_appareil(EtatE2e& e, const std::string& demande_id);

// e2e_annuler_remplacement: signs the cancellation of the replacement the directory shows, if any.
std::expected<JsonE2e, std::string> annuler_remplacement(EtatE2e& e);

}  // namespace tarvenn::e2e
