// Trust in contacts' master keys: the safety number and QR payload of a pair of accounts, the scan of the
// contact's payload, the manual verification and the acknowledgement of a changed key. Each works on the
// key book of the open space; the commands run them in the space's frame.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"

namespace tarvenn::e2e {

inline constexpr const char* texte_cles_contact_inconnues = "Clés du contact inconnues.";
inline constexpr const char* texte_appareil_non_relie = "Appareil non relié.";

// The directory refresh of the given accounts (devices fetched, key book entries created or marked
// changed); its events are not wanted here.
using RafraichirAnnuaire =
    std::function<chiffrement::ResultatService<void>(EspacePersonnel&, const std::vector<std::string>&)>;

// {"code","qr","verifie","alerteChangement"} for `contact` from the key book as it stands.
std::expected<JsonE2e, std::string> code_securite_espace(const EspacePersonnel& espace,
                                                         std::string_view contact);
// Whether `qr` is the payload the contact's device shows for this account; a match marks the contact
// verified and forgets every paused conversation, a mismatch changes nothing.
std::expected<bool, std::string> scanner_code_espace(EspacePersonnel& espace, std::string_view contact,
                                                     std::string_view qr);
std::expected<bool, std::string> marquer_verifie_espace(EspacePersonnel& espace, std::string_view contact);
// Clears the contact's alert, when it has an entry; forgets every paused conversation in any case.
void accepter_nouvelle_cle_espace(EspacePersonnel& espace, std::string_view contact);

// The commands: each in the space's frame. `rafraichir` is run first for `contact` by the safety number
// command, when given; its failure ends the command with the service error's text.
std::expected<JsonE2e, std::string> code_securite(EtatE2e& e, std::string_view contact,
                                                  const RafraichirAnnuaire& rafraichir);
std::expected<JsonE2e, std::string> scanner_code(EtatE2e& e, std::string_view contact, std::string_view qr);
std::expected<JsonE2e, std::string> marquer_verifie(EtatE2e& e, std::string_view contact);
std::expected<JsonE2e, std::string> accepter_nouvelle_cle(EtatE2e& e, std::string_view contact);

}  // namespace tarvenn::e2e
