// The relay's view of this station ("GET /etat"): whether the station is active and whether the cabinet
// accepts its recordings, read into the link's status; also the periodic refresh's step that reads it.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"
#include "dorsaline/requete_relais.h"
#include "suivi/liens_suivi.h"

namespace tarvenn::dorsaline {

struct EtatEnregistrementPoste {
    bool accepte = false;
    std::optional<uint64_t> taille_max;
    bool supprimer_apres = true;
    std::optional<uint64_t> morceau_max;
};

struct EtatPoste {
    bool actif = false;
    bool ouvrir_fiche = false;
    bool afficher_nom_appelant = false;
    std::optional<EtatEnregistrementPoste> enregistrement;
};

// The answer read leniently: unknown members ignored, missing ones at their defaults; not an object, or a
// member of the wrong type, gives "réponse illisible".
std::expected<EtatPoste, std::string> lire_etat_poste(std::string_view corps);

// Reads "/etat" with the paired relay and applies it to the link's status, then publishes. Unpaired: nothing
// is sent and nothing is published.
asio::awaitable<void> relire_etat_poste(coeur::CoeurPartage c, ClientRelais client);

// The periodic refresh's step: when the station looks unpaired, the stored pairing is read again (the vault
// may not have been ready at start), then "/etat" is read.
suivi::EtapeRafraichissement etape_etat_poste(ClientRelais client);

}  // namespace tarvenn::dorsaline
