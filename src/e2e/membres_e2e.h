// The devices of a conversation: adding the missing trusted devices of some accounts (one claimed key
// package each), removing the devices the service lists for removal, and publishing a commit to the log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiffrement-perso/conversations.h"
#include "chiffrement-perso/erreurs_chiffrement.h"
#include "e2e/espace_personnel.h"
#include "e2e/evenements_e2e.h"

namespace tarvenn::e2e {

// Publications of one addition: the first, and two more after a 409 and a catch-up.
inline constexpr int publications_ajout_max = 3;

// A commit as the MLS layer made it, pending in the key store.
struct CommitAPublier {
    std::string contenu;                 // Base64 of the MLSMessage
    std::optional<std::string> welcome;  // Base64 of the MLSMessage carrying the Welcome, with additions
    std::uint64_t epoque = 0;            // the epoch it was made in
};

// Posts the commit, then merges it and saves the space. A failure of the post leaves the pending commit in
// the key store for the caller; a failed merge is a crypto error.
chiffrement::ResultatService<void> publier_commit(EspacePersonnel& espace, const std::string& conversation_id,
                                                  const CommitAPublier& commit,
                                                  const std::vector<std::string>& ajoutes,
                                                  const std::vector<std::string>& retires);

// Adds every trusted device of the accounts (and of the own account) that is not a member yet. The events
// of the directory refresh.
chiffrement::ResultatService<EvenementsE2e> completer_membres(EspacePersonnel& espace,
                                                              const std::string& conversation_id,
                                                              const std::vector<std::string>& comptes);

// Removes the listed devices (the own account's only when revoked here; never this device). Every failure
// is absorbed: the service lists them again at the next catch-up.
void retirer_appareils_du_groupe(EspacePersonnel& espace, const std::string& conversation_id,
                                 const JsonE2e& a_retirer);

// Removes in one commit the members' leaves `retenir` picks (given the group, the leaf and the member read
// from it), published with their devices as removed. A publication that may have reached the service keeps
// its commit pending (its echo in the log merges it); any other failure drops it. Nothing picked:
// `GenreErreur::AucunChangement`.
using ChoixRetrait =
    std::function<bool(const mls::Groupe&, std::uint32_t, const chiffrement::IdentiteMembre&)>;
chiffrement::ResultatService<void> retirer_feuilles(EspacePersonnel& espace,
                                                    const std::string& conversation_id,
                                                    const ChoixRetrait& retenir);

// The text after the first "/" of a member identity; none without "/".
std::optional<std::string> appareil_du_membre(std::string_view membre);

// Whether a failed publication may still have reached the service (its commit is then kept pending).
bool commit_peut_etre_arrive(const chiffrement::ErreurService& erreur);

}  // namespace tarvenn::e2e
