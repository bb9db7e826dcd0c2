// Address-book numbers brought to international E.164 form, with the fingerprint by which the account service
// can tell which contacts use it without seeing their numbers; and the entries the interface receives.
#pragma once

#include "natif/services_natifs.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvenn::natif {

// One entry as answered: E.164 numbers without duplicates in address-book order, and the fingerprint of each.
struct ContactTelephone {
    std::string nom;
    std::vector<std::string> numeros;
    std::vector<std::string> empreintes;
};

// A stored number in E.164 form ("+" and 8 to 15 digits), or none when it cannot be read as one. National
// numbers (10 digits beginning with 0) take the prefix of their overseas department, else +33.
std::optional<std::string> normaliser_e164(std::string_view numero);

// SHA-256 of "tel:" followed by the number, in 64 lower-case hexadecimal digits.
std::string empreinte_numero(std::string_view e164);

// The display name of an entry: given and family names joined by one space, else the organisation.
std::string nom_carnet(std::string_view prenom, std::string_view nom, std::string_view organisation);

// Keeps the entries with at least one usable number; a blank name becomes the first number.
std::vector<ContactTelephone> contacts_telephone(const std::vector<ContactCarnet>& carnet);

// The worker's body: reads the address book in `mode`, then keeps the usable entries.
std::expected<std::pair<std::string, std::vector<ContactTelephone>>, std::string> tache_contacts(
    ServicesNatifs& services, ModeContacts mode);

}  // namespace tarvenn::natif
