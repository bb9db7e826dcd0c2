// Naming a ringing caller: the identification API's look-up (name, client card, identification state) and
// the relay's contact look-up (name only, abandoned after 3 s), the link rule of identification answers,
// and the on-demand contact look-up.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"
#include "dorsaline/identification/api_identification.h"
#include "dorsaline/requete_relais.h"

namespace tarvenn::dorsaline {

inline constexpr std::chrono::milliseconds limite_contact_relais{3'000};
inline constexpr std::size_t lien_identification_max = 2048;

// The link accepted against the bases (a path is joined to the first base), or none when refused.
std::optional<std::string> joindre_adresse_api(std::string_view lien, const std::vector<std::string>& bases);

// The card's link and its history entries' links through `joindre_adresse_api` (a refused link is removed).
void filtrer_liens_client(ClientAppelant& client, const std::vector<std::string>& bases);

// The call `id_appel` takes `nom` as a practice-management name unless it is gone or named by the switch.
void nommer_appel_dorsaline(coeur::TableAppels& table, std::string_view id_appel,
                            const std::optional<std::string>& nom);

// The identification API's task for one call (number already normalised).
asio::awaitable<void> identifier_appelant(coeur::CoeurPartage c, ClientIdentificationPartage client,
                                          std::string adresse, std::string cle, std::string numero,
                                          std::string id_appel);

// The relay's task for one call: the number as received, the settings' dialling prefix copied at the start.
asio::awaitable<void> identifier_par_relais(coeur::CoeurPartage c, ClientRelais client,
                                            coeur::Appairage appairage, std::string numero,
                                            std::string indicatif, std::string id_appel);

// Bodies of the core's hooks `identifier_appelant` and `identifier_par_relais`: start the tasks above on
// the core's runtime and return at once.
void lancer_identification_api(coeur::Coeur& c, ClientIdentificationPartage client, std::string_view id_appel,
                               std::string_view numero, std::string_view adresse, std::string_view cle);
void lancer_identification_relais(std::shared_ptr<const coeur::Appairage> appairage, coeur::Coeur& c,
                                  const ClientRelais& client, std::string_view id_appel,
                                  std::string_view numero, std::string_view indicatif);

// The command `contact`: {statut, nom, url}; never an error.
asio::awaitable<commun::Json> contact(coeur::CoeurPartage c, ClientRelais client, std::string numero);

}  // namespace tarvenn::dorsaline
