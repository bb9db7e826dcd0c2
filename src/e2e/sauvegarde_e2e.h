// The encrypted backup of an account kept on the end-to-end service: its blob (magic, Argon2id costs, salt,
// nonce, AES-256-GCM of the contents), the contents (account, master seed, key book, history), the new
// recovery code, and the three steps that seal a backup, store it and restore a device from it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "chiffrement-perso/aes_gcm.h"
#include "chiffrement-perso/client_e2e.h"
#include "chiffrement-perso/primitives/code_recuperation.h"
#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"
#include "e2e/ouverture_e2e.h"
#include "e2e/persiste.h"
#include "mls/secret.h"

namespace tarvenn::e2e {

inline constexpr std::string_view magie_sauvegarde = "QORSAUV1";
inline constexpr std::string_view associees_sauvegarde = "e2e-perso-sauvegarde-v1";
// Magic, two costs, salt, nonce and tag: an empty plaintext.
inline constexpr std::size_t taille_min_sauvegarde = 8 + 4 + 4 + chiffrement::taille_sel_sauvegarde +
                                                     chiffrement::taille_nonce_aes_gcm +
                                                     chiffrement::taille_etiquette_aes_gcm;
// The costs a backup is read with; anything outside is refused before Argon2id runs.
inline constexpr std::uint32_t memoire_min_sauvegarde = 8192;
inline constexpr std::uint32_t memoire_max_sauvegarde = 262144;
inline constexpr std::uint32_t iterations_min_sauvegarde = 1;
inline constexpr std::uint32_t iterations_max_sauvegarde = 10;
// The costs a backup is written with.
inline constexpr chiffrement::ParametresSauvegarde couts_sauvegarde{65536, 3};

inline constexpr const char* raison_nouveau_code = "Créer un nouveau code de secours";
inline constexpr const char* raison_sauvegarde = "Sauvegarder vos messages avec le code de secours";

using SelSauvegarde = std::array<std::uint8_t, chiffrement::taille_sel_sauvegarde>;
using NonceSauvegarde = std::array<std::uint8_t, chiffrement::taille_nonce_aes_gcm>;

// What a backup holds once opened.
struct ContenuSauvegarde {
    std::string compte_id;
    chiffrement::PaireEd25519 cle_maitre;
    chiffrement::CarnetCles carnet;
    std::vector<MessageLocal> historique;
};

// The plaintext: compact JSON with every object's members in byte order of their names.
mls::TexteSecret json_contenu_sauvegarde(std::string_view compte_id, const chiffrement::PaireEd25519& maitre,
                                         const chiffrement::CarnetCles& carnet,
                                         const std::vector<MessageLocal>& historique);

// The blob of `clair` under the key derived from `code`; CodeRecuperationIncorrect for a malformed code,
// Format "sceller" when the cipher fails.
chiffrement::ResultatChiffrement<chiffrement::Octets> sceller_sauvegarde(
    std::string_view clair, std::string_view code, const SelSauvegarde& sel, const NonceSauvegarde& nonce,
    const chiffrement::ParametresSauvegarde& couts);

// Opens a blob, checking in this order: length and magic ("sauvegarde"), costs ("paramètres de
// sauvegarde"), the code's form and the tag (CodeRecuperationIncorrect), JSON ("sauvegarde"), the account
// ("compte"), the master seed ("base64", "clé maîtresse"). An unreadable key book or history reads as empty;
// one malformed message is skipped alone.
chiffrement::ResultatChiffrement<ContenuSauvegarde> ouvrir_sauvegarde(chiffrement::Vue blob,
                                                                      std::string_view code);

// A new recovery code of 24 characters drawn from the system's random source, grouped (29 characters).
std::string nouveau_code_secours();

// Seals the open space's master key, key book and history with `code` and stores the blob (PUT
// `/sauvegarde`), under the space's lock; the space is saved unchanged.
std::expected<JsonE2e, std::string> sauvegarder_e2e(EtatE2e& e, std::string_view code);

// Fetches the backup, opens it with `code`, registers this device anew under the backed-up master key (it
// must belong to the session's account) and installs the new space. No lock is held meanwhile; an erase in
// between makes it fail without installing anything.
std::expected<ResultatOuverture, std::string> restaurer_e2e(EtatE2e& e, std::string_view code,
                                                            const EnregistrementAppareil& enregistrer);

}  // namespace tarvenn::e2e
