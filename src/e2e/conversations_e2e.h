// Conversations of the personal space: creating one (a new MLS group with this device alone, registered
// with the service, then filled with the devices of the named accounts), adding accounts, removing every
// device of one account, and adding this account's own missing devices to every active conversation.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"
#include "e2e/evenements_e2e.h"

namespace tarvenn::e2e {

// Bodies on the loaded space. `creer` keeps the group and its flags when the service refuses it: a second
// creation with the same id then fails in the MLS layer.
chiffrement::ResultatService<EvenementsE2e> creer_conversation(EspacePersonnel& espace,
                                                               const std::string& conversation_id,
                                                               const std::vector<std::string>& membres);
chiffrement::ResultatService<EvenementsE2e> ajouter_membres(EspacePersonnel& espace,
                                                            const std::string& conversation_id,
                                                            const std::vector<std::string>& membres);
chiffrement::ResultatService<void> retirer_compte(EspacePersonnel& espace, const std::string& conversation_id,
                                                  const std::string& compte_id);
// How many active conversations were completed without error.
std::uint64_t completer_groupes(EspacePersonnel& espace);

// The commands' results, in the command frame.
std::expected<JsonE2e, std::string> creer_e2e(EtatE2e& e, const std::string& conversation_id,
                                              const std::vector<std::string>& membres);
std::expected<JsonE2e, std::string> ajouter_e2e(EtatE2e& e, const std::string& conversation_id,
                                                const std::vector<std::string>& membres);
std::expected<JsonE2e, std::string> retirer_e2e(EtatE2e& e, const std::string& conversation_id,
                                                const std::string& compte_id);
std::expected<JsonE2e, std::string> completer_groupes_e2e(EtatE2e& e);

}  // namespace tarvenn::e2e
