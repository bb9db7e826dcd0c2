// Transfer notes through the phone API: the note joined to a blind transfer or kept for the end of an
// attended one (sent before the transfer itself), and the note read while a transferred call rings here.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cadre/porte_commandes.h"
#include "standard/client_standard.h"

namespace tarvenn::standard {

// 1 to 3 non-empty trimmed lines joined by a line feed, 280 characters at most, controls removed.
std::optional<std::string> normaliser_note_transfert(std::string_view texte);

// The colleague's station number when the target is a "sip:"/"sips:" address at the switch's host that is
// listed among the station destinations. Takes the state lock itself.
std::optional<std::string> poste_cible_transfert(coeur::Coeur& c, std::string_view cible);

// Keeps a valid note to a switch station for the end of the attended transfer of `id_origine`.
void retenir_note_transfert(coeur::Coeur& c, std::string_view id_origine, std::string_view cible,
                            std::string_view note);

// Sends the note and reports a failure as the event `message`; nothing when the station is not linked.
asio::awaitable<void> joindre_note_transfert(ClientStandardPartage s, std::string poste, std::string note);

asio::awaitable<std::expected<commun::Json, std::string>> transfert_aveugle(ClientStandardPartage s,
                                                                            std::string id, std::string cible,
                                                                            std::optional<std::string> note);
asio::awaitable<std::expected<commun::Json, std::string>> transfert_assiste_finir(ClientStandardPartage s,
                                                                                  std::string id);

// The field of a read note by its name: `appel` 0, `texte` 1, `de` 2, `libelleDe` 3; none for others.
std::optional<int> champ_note_transfert(std::string_view nom);

// Asks the switch, at most twice 1.5 s apart, for the note of the transferred call ringing here and stores it
// on that call. Started after an incoming switch call was handled.
asio::awaitable<void> demander_note_transfert(ClientStandardPartage s);

}  // namespace tarvenn::standard
