// Name look-ups of history numbers through the firm's practice-management relay: one batch at a time, stopped
// as soon as a call rings; the relay's links are kept inside the paired firm's site.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/coeur.h"

namespace tarvenn::suivi {

enum class StatutContact { CONNU = 0, PLUSIEURS = 1, INCONNU = 2, INDISPONIBLE = 3 };

struct ResultatContact {
    std::optional<std::string> nom;
    std::optional<std::string> url;
    StatutContact statut = StatutContact::INDISPONIBLE;
    bool operator==(const ResultatContact&) const = default;
};

// The relay's raw answer for one number.
struct ContactBrut {
    std::string statut;
    std::optional<std::string> nom;
    std::optional<std::string> url;
};

// The relay's contact request (signed GET /contact?numero=…) for a pairing and a number.
using DemandeContact =
    std::function<asio::awaitable<std::expected<ContactBrut, std::string>>(coeur::Appairage, std::string)>;

// A relay link as an address of the firm: a path on the firm's origin, an address under the origin, else the
// firm's admin page. "//" and "/\" are never taken as paths.
std::string url_admin(std::string_view origine, std::string_view url);

// Never fails: without pairing or when the relay cannot be asked, `INDISPONIBLE` (with the firm's page for
// the number in the second case).
asio::awaitable<ResultatContact> chercher_contact(coeur::CoeurPartage c, std::string numero,
                                                  DemandeContact demander);

// One batch (the command that starts it set `recherche_noms_en_cours`): each number is looked up and a known
// name goes to the name cache; stops before the next number once a call rings; clears the flag at the end and
// publishes when a name was learnt.
asio::awaitable<void> identifier_numeros(coeur::CoeurPartage c, std::vector<std::string> numeros,
                                         DemandeContact demander);

}  // namespace tarvenn::suivi
