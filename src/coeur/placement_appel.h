// Placing outgoing calls: the ordered checks of a dial request (video room, line, accounts, switch, target,
// limit), holding established calls, the deep-link call that waits for the engine, and the small shared
// checks (emergency numbers, lines, typed targets, transfer destinations, assistant number, parked calls).
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/coeur.h"

namespace tarvenn::coeur {

inline constexpr std::size_t appels_ouverts_max = 4;

// The switch's directory (coeur/annuaire_garde.h), read through a pointer here.
struct AnnuairePostes;

// The gesture that needs the microphone while a video room may hold it.
enum class GesteMicro { repondre, appeler, reprendre };

// True when the text, once cleaned, is one of the emergency numbers.
bool est_urgence(std::string_view texte);

// The refusal text for `geste` while a video room holds the microphone; none when it does not, or when an
// emergency number is called or taken back.
std::optional<std::string> refus_visio_micro(bool tient, GesteMicro geste, bool urgence);
bool visio_tient_micro(Coeur& c);

// 1 to 128 bytes of ASCII letters, digits, ".", "_" and "-".
bool identifiant_simple_valide(std::string_view texte);

// The line `id` of the station's outgoing lines, else the default line, else the first; none when empty.
const LigneSortante* trouver_ligne(const SortiePoste& sortie, const std::optional<std::string>& id);

// A typed target: a trimmed "sip:"/"sips:" address without angle brackets, quotes, white space or control
// characters, or the cleaned number.
std::optional<std::string> cible_ou_numero(std::string_view texte);

// The switch's stations (each firm's sorted by name) and contacts as transfer destinations, built from the
// kept directory `annuaire` on the switch's host `hote`; empty without a host.
std::vector<Destinataire> destinataires_annuaire(const std::optional<std::string>& hote,
                                                 const AnnuairePostes& annuaire);
// The same from the calls' state's switch identity; without a kept directory, `derives`: the list the
// stations last derived from one.
std::vector<Destinataire> destinataires_transfert(const EtatCoeur& e, const AnnuairePostes* annuaire,
                                                  const std::vector<Destinataire>& derives);

// The host of the station's switch identity, when it has one.
std::optional<std::string> hote_standard(const EtatCoeur& e);

// The SIP address a transfer or invitation target is sent to: a "sip:" target unchanged, else the cleaned
// number at the outside account's domain or the switch's host. "Numéro invalide.", "Compte SIP non
// configuré.".
std::expected<std::string, std::string> uri_cible(const TableAppels& table, std::string_view texte);

// The AI assistant's number for an organisation (none: the kept directory's only cabinet): an identifier
// becomes an address on the switch's host. Without a kept directory, `qor_derive`: the assistant the stations
// last derived from one. Without either, the settings' number.
std::optional<std::string> numero_assistant_ligne(const EtatCoeur& e, const AnnuairePostes* annuaire,
                                                  const std::optional<std::string>& qor_derive,
                                                  const std::optional<std::string>& organisation);

// Places a call: the id of the new call, or the French refusal text. Copies the switch's kept directory and
// the stations' derived destinations first, then takes the state lock itself.
std::expected<std::string, std::string> passer_appel(Coeur& c, std::string_view numero,
                                                     const std::optional<std::string>& ligne);

// Emits the event `message` with a text for the user.
void emettre_message(Coeur& c, std::string_view texte);

// The call of a deep link or shortcut: waits up to 20 s (150 ms steps) for the engine and the account in use
// to be ready, then places the call; a refusal is shown as `message`.
asio::awaitable<void> appeler_depuis_lien(std::shared_ptr<Coeur> c, std::string numero);

// Takes back a call parked on the switch at `place` (1 to 9), on the line `etablissement` when it is one of
// the station's, naming the new call `nom`. The id of the new call, or a French text.
std::expected<std::string, std::string> reprendre_place_parcage(
    Coeur& c, uint8_t place, const std::optional<std::string>& etablissement,
    const std::optional<std::string>& nom);

}  // namespace tarvenn::coeur
