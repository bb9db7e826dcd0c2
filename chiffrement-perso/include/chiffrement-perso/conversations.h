// MLS conversations of the end-to-end client: how a device names itself in a group, opening a conversation
// from the key store, the member check against the directory and key book, joining from a Welcome with
// rollback, this device's pending commit, the queries the upkeep needs and the per-conversation call key.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chiffrement-perso/client_e2e.h"
#include "mls/groupe.h"

namespace tarvenn::chiffrement {

inline constexpr std::string_view etiquette_appel = "e2e-perso-appel-v1";  // MLS exporter label, no 0x00
inline constexpr std::size_t taille_cle_appel = 32;

// A member of a group: one device of one account, named "{compteId}/{appareilId}".
struct IdentiteMembre {
    std::string compte_id;
    std::string appareil_id;
    std::string nom() const { return compte_id + "/" + appareil_id; }
    bool operator==(const IdentiteMembre&) const = default;
};

// This device's Basic credential and its signature public key, for key packages and new groups.
struct IdentitePropre {
    mls::Identifiant identifiant;
    Octets cle_signature;
};
IdentitePropre identite_membre_propre(const ClientE2e& client);

// None unless a Basic credential whose UTF-8 identity holds a "/" (split at the first one).
std::optional<IdentiteMembre> lire_identite_membre(const mls::Identifiant& identifiant);

// ConversationInconnue, HorsConversation (checked before bloque) or MembreNonVerifie: the checks of
// ouvrir_conversation without loading the group.
StatutChiffrement conversation_ouverte(const ClientE2e& client, std::string_view conversation_id);

// ConversationInconnue, HorsConversation (checked before bloque), MembreNonVerifie, or Mls.
ResultatChiffrement<mls::Groupe> ouvrir_conversation(const ClientE2e& client,
                                                     std::string_view conversation_id);

// Conversations neither blocked nor removed, ascending.
std::vector<std::string> conversations_actives(const ClientE2e& client);

// Lenient (joins, received messages) or strict (before adding a device with its key package).
ResultatChiffrement<IdentiteMembre> verifier_membre(const ClientE2e& client,
                                                    const mls::Identifiant& identifiant, Vue cle_signature,
                                                    bool strict);

// Joins the conversation `conversation_id` from a Welcome (Base64 of an MLSMessage) whose members must
// include every expected device; on any failure the client is exactly as before.
ResultatChiffrement<std::string> rejoindre_par_welcome(ClientE2e& client, std::string_view welcome,
                                                       std::string_view conversation_id,
                                                       const std::vector<std::string>& appareils_attendus);

// Merges this device's pending commit (AucunChangement without one), or discards it.
StatutChiffrement fusionner_commit_en_attente(ClientE2e& client, std::string_view conversation_id);
StatutChiffrement abandonner_commit_en_attente(ClientE2e& client, std::string_view conversation_id);

ResultatChiffrement<std::uint64_t> epoque_conversation(const ClientE2e& client,
                                                       std::string_view conversation_id);

// The appareilId of every directory entry of the account, in directory order.
std::vector<std::string> appareils_du_compte(const ClientE2e& client, std::string_view compte_id);

// The members of a group in leaf order, leaving out those whose credential does not read.
std::vector<IdentiteMembre> membres_identifies(const mls::Groupe& groupe);

// Directory devices of the wanted accounts that are not members yet, not revoked and whose account key is
// trusted without a pending alert; in directory order.
std::vector<std::string> appareils_a_ajouter(const ClientE2e& client,
                                             const std::set<std::string>& comptes_voulus,
                                             const std::set<std::string>& deja_membres);

struct CleAppel {
    Octets cle;  // 32 bytes
    std::uint64_t epoque = 0;
};
// MLS-Exporter("e2e-perso-appel-v1", contexte, 32) of the conversation's current epoch.
ResultatChiffrement<CleAppel> exporter_cle_appel(const ClientE2e& client, std::string_view conversation_id,
                                                 Vue contexte);

// The MLS engine's failure as an error of this module.
ErreurChiffrement erreur_mls(mls::Erreur e);
Octets id_groupe(std::string_view conversation_id);

}  // namespace tarvenn::chiffrement
