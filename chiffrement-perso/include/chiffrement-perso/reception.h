// Receiving one MLS message of a conversation (application message, commit or proposal) with every check in
// a fixed order; on failure the key store is put back as it was, so the group keeps receiving.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chiffrement-perso/conversations.h"
#include "chiffrement-perso/enveloppe.h"

namespace tarvenn::chiffrement {

struct MessageRecu {
    IdentiteMembre expediteur;
    Charge charge;  // verified
};

struct CommitRecu {
    std::vector<std::string> ajoutes;  // "{compteId}/{appareilId}" of the members added
    std::vector<std::string> retires;  // of the members removed, named as they were before the commit
    bool moi_retire = false;
};

struct PropositionRecue {};  // nothing to act on

using Reception = std::variant<MessageRecu, CommitRecu, PropositionRecue>;

// `message` is the Base64 of the MLSMessage's TLS encoding. A commit that adds or updates a member failing
// the member check (other than AppareilInconnu or CleChangee) blocks the conversation; that flag stays.
ResultatChiffrement<Reception> recevoir_message(ClientE2e& client, std::string_view conversation_id,
                                                std::string_view message);

}  // namespace tarvenn::chiffrement
