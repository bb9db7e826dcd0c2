// The account's calls as the native side sees them: the four commands meant for an encrypted call of the
// personal account (the page sends none of them), and their work. Only a missed call changes anything: it
// is recorded once in the call history and announced; a call to accept, a call ended and the account's
// push are acknowledged. Also the renaming of a call of the call table.
#pragma once

#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"

namespace tarvenn::compte {

// Registers `appel_compte_a_accepter`, `appel_compte_fini`, `push_compte` (answered null at once) and
// `appel_compte_manque` (noter_appel_compte_manque on the blocking pool, answered once the line is saved).
void enregistrer_commandes_appels_compte(commandes::Repartiteur& r, coeur::CoeurPartage c);

// Adds "compte-{appel}" (32 of [0-9a-f], else nothing happens) to the history once: the name cut to 120
// characters then trimmed, `depuis` when it reads as RFC 3339 else now, in UTC "+00:00". Saves, publishes,
// then announces "Appel chiffré manqué" (or its video form). Returns once the line is on disk, or with the
// save's failure text (nothing announced then); a call already in the history waits for a save that holds it.
std::expected<void, std::string> noter_appel_compte_manque(coeur::Coeur& c, const std::string& appel,
                                                           const std::optional<std::string>& nom, bool video,
                                                           const std::optional<std::string>& depuis);

// Orders the history latest first by the instant of `debut` (stable); a `debut` that does not read goes last,
// ordered by its text.
void trier_historique(std::deque<LigneHistorique>& lignes);

// Names the call `id` of the table (state locked) and clears its name source; nothing when there is none.
void renommer_appel(coeur::TableAppels& table, std::string_view id, std::string nom);

}  // namespace tarvenn::compte
