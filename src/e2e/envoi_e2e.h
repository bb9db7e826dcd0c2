// Sending into a conversation: the signed envelope sealed as an MLS application message, saved before it
// leaves, posted with a catch-up and a fresh attempt when the service says the epoch is stale, and entered
// into the history once accepted. Attachments are sealed here with a key of their own, uploaded, and
// announced by a message that carries their descriptor; reading one back is bounded and checked against
// that descriptor.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "chiffrement-perso/primitives/empreintes_contenu.h"
#include "commun/json_lecture.h"
#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"

namespace tarvenn::e2e {

inline constexpr const char* texte_piece_illisible = "pièce illisible";
inline constexpr std::string_view associees_piece = "e2e-perso-piece-v1";
// Catch-ups after an "epoque" refusal before the refusal is the answer.
inline constexpr int rattrapages_epoque_max = 3;
// The largest attachment the interface lets the user pick.
inline constexpr std::size_t taille_piece_max = 20 * 1024 * 1024;

// The description of one uploaded attachment; every byte string in URL-safe Base64 without padding.
struct DescripteurPiece {
    std::string id;
    std::string nom;
    std::string type_mime;
    std::uint64_t taille = 0;
    std::string cle;
    std::string nonce;
    std::string sha256;
    bool operator==(const DescripteurPiece&) const = default;
};

// Members in the order id, nom, typeMime, taille, cle, nonce, sha256.
JsonE2e json_descripteur(const DescripteurPiece& descripteur);
// All seven members required ("missing field `x`"), one given twice refused ("duplicate field `x`"),
// unknown ones skipped, `taille` an unsigned integer.
commun::ResultatLecture lire_json(const commun::Json& v, DescripteurPiece& d,
                                  const commun::ContexteLecture& ctx);
std::expected<DescripteurPiece, std::string> lire_descripteur(const commun::Json& v);

// Milliseconds since 1970 of the wall clock; 0 before 1970.
std::int64_t horodatage_maintenant();

// Seals, saves, posts and records one message; the idClient of the accepted attempt. Called with the
// space loaded and locked. Each attempt is saved as unconfirmed before it is posted, and stays so when its
// answer never comes (a lost answer, a program stopped meanwhile): the log's echo of it enters it into the
// history, after a restart too.
chiffrement::ResultatService<std::string> envoyer_charge(
    EspacePersonnel& espace, const std::string& conversation_id, std::string_view genre,
    std::string_view contenu, const std::vector<chiffrement::EntreeEmpreinte>& empreintes);

chiffrement::ResultatService<std::string> envoyer_texte(EspacePersonnel& espace,
                                                        const std::string& conversation_id,
                                                        std::string_view texte, bool demande_vers_inconnu);
// `contenu` in standard Base64 with padding; "pièce illisible" otherwise.
std::expected<DescripteurPiece, std::string> envoyer_piece(EspacePersonnel& espace,
                                                           const std::string& conversation_id,
                                                           std::string_view nom, std::string_view type_mime,
                                                           std::string_view contenu,
                                                           bool demande_vers_inconnu);
// The attachment's bytes in standard Base64 with padding.
chiffrement::ResultatService<std::string> demander_piece(EspacePersonnel& espace,
                                                         const DescripteurPiece& descripteur);

// Why a text, or an attachment named so, is not sent: the receiver would not keep it (over the bounds of
// commun/bornes_textes.h, it arrives as a message that does not open). None when it may go.
std::optional<std::string> refus_texte_personnel(std::string_view texte);
std::optional<std::string> refus_nom_piece(std::string_view nom);

// The commands' results, in the command frame. A text or an attachment name the receiver would not keep is
// refused before anything is sealed, uploaded or saved.
std::expected<JsonE2e, std::string> envoyer_e2e(EtatE2e& e, const std::string& conversation_id,
                                                const std::string& texte, bool demande_vers_inconnu);
std::expected<JsonE2e, std::string> envoyer_piece_e2e(EtatE2e& e, const std::string& conversation_id,
                                                      const std::string& nom, const std::string& type_mime,
                                                      const std::string& contenu, bool demande_vers_inconnu);
std::expected<JsonE2e, std::string> lire_piece_e2e(EtatE2e& e, const commun::Json& descripteur);

}  // namespace tarvenn::e2e
