// The firm's members, advisers and agencies from the identification API, kept in the core as transfer
// recipients (the cabinet directory), and the client search by name.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"
#include "dorsaline/identification/api_identification.h"
#include "reglages/reglages.h"
#include "suivi/liens_suivi.h"

namespace tarvenn::dorsaline {

inline constexpr std::size_t annuaire_cabinet_max = 200;
inline constexpr std::size_t resultats_recherche_max = 8;

// A recipient with its name and agency collapsed and cut to 80 characters and its number through
// `cible_ou_numero`; none without a name or a usable number.
std::optional<Destinataire> normaliser_destinataire(const Destinataire& destinataire);

// Member objects, each with the kind its list forces, into at most 200 recipients of distinct numbers.
using MembreAnnuaireBrut = std::pair<const commun::Json*, std::optional<GenreDestinataire>>;
std::vector<Destinataire> lire_membres_annuaire(const std::vector<MembreAnnuaireBrut>& membres);

// Reloads the cabinet directory and publishes (caller identification off or no key: empties it quietly).
// A refusal empties the directory, a transport failure keeps it.
asio::awaitable<void> charger_annuaire_cabinet(coeur::CoeurPartage c, ClientIdentificationPartage client);

// The periodic refresh's step: an empty key slot is first filled again from the vault (the read at start
// may have failed while the keyring was still closed), then the directory is reloaded.
suivi::EtapeRafraichissement etape_annuaire_cabinet(ClientIdentificationPartage client);

// At most 8 {nom, numero, agence} for a name query of 2 to 80 characters; every failure is an empty array.
asio::awaitable<commun::Json> rechercher_clients(coeur::CoeurPartage c, ClientIdentificationPartage client,
                                                 std::string q);

}  // namespace tarvenn::dorsaline
