// The switch's directory: reload with entity-tag revalidation, saving and applying (encryption block, kept
// file, derived tables, media relay, snapshot), the reload throttle, and forgetting it.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "standard/client_standard.h"
#include "standard/lecture_annuaire.h"

namespace tarvenn::standard {

inline constexpr const char* texte_annuaire_illisible = "Annuaire du standard illisible.";

// The directory document read with the encryption policy's block reader.
std::optional<coeur::AnnuairePostes> lire_annuaire_recu(ClientStandard& s, const JsonDoc& document);

// Reloads the directory; true when the kept one is current (304) or was replaced. Failures are only logged;
// a 401 forgets the kept directory.
asio::awaitable<bool> relire_annuaire_standard(ClientStandardPartage s);

// Adopts the block, writes the file, replaces the kept record, recomputes the derived tables, publishes and
// starts the media-relay change when the STUN server changed with no call open.
// `redemarrage_permis`: whether a changed encryption block may restart the engine (not at pairing).
void enregistrer_annuaire_standard(ClientStandardPartage s, coeur::AnnuairePostes annuaire,
                                   std::optional<std::string> etag, bool redemarrage_permis = true);

// The throttle: false when the last permitted reload is fewer than `secondes` whole seconds old.
bool relecture_annuaire_permise(coeur::Coeur& c, uint64_t secondes);

// Deletes the file, resets the station's switch-related state (not published), forgets the occupant token
// and the vault's occupant item.
void oublier_annuaire_standard(ClientStandard& s);

// Changes the engine's media relay for the switch account in place, or removes and adds the account again.
asio::awaitable<void> appliquer_relais_media(std::shared_ptr<moteur::MoteurSip> moteur, std::string aor,
                                             moteur::CompteStandard compte, std::optional<std::string> stun,
                                             coeur::CoeurPartage c);

}  // namespace tarvenn::standard
