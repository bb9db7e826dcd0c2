// Joining conversations from the Welcomes the service keeps for this device, and one whole
// synchronisation pass without long polling: own devices, pending Welcomes, then the catch-up of every
// active conversation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "e2e/espace_personnel.h"
#include "e2e/evenements_e2e.h"

namespace tarvenn::e2e {

// What the outcome of a join means for the Welcome.
struct IssueWelcome {
    std::optional<EvenementE2e> evenement;
    bool acquitter = false;  // POST /welcomes/traite
    bool echec = false;      // the join error is the operation's failure
};
IssueWelcome issue_adhesion(const std::string& conversation_id,
                            const chiffrement::ResultatChiffrement<std::string>& adhesion);

// Processes one Welcome (JSON value); `attendus` are the caller's expected devices, used when the Welcome
// names none.
chiffrement::ResultatService<EvenementsE2e> traiter_welcome(
    EspacePersonnel& espace, const JsonE2e& welcome,
    const std::optional<std::vector<std::string>>& attendus = std::nullopt);

// One pass; the events in the order they were produced. The entries applied before a failure stay
// applied and saved.
chiffrement::ResultatService<EvenementsE2e> synchroniser_conversations(EspacePersonnel& espace);

}  // namespace tarvenn::e2e
