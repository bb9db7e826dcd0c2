// The switch's presence board as the phone API publishes it: the firm's stations, members, secretariats,
// the statuses it offers, the parking places and the assistant, read leniently by `lire_reponse_presence`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "coeur/instantane.h"

namespace tarvenn::postes {

// A member signed in on a station: `id` and, when known, `nom`.
using OccupantRef = coeur::OccupantRef;

struct AgencePresence {
    std::string id;
    std::string nom;
    bool operator==(const AgencePresence&) const = default;
};

// One status the firm offers: `code` is what `regler_statut` accepts.
struct StatutChoix {
    std::string code;
    std::string libelle;
    std::string ton;
    bool silencieux = false;
    bool operator==(const StatutChoix&) const = default;
};

struct SecretariatPresence {
    std::string etablissement;
    std::string libelle;
    std::vector<std::string> postes;
    std::vector<std::string> membres;
    bool regle = false;
    bool operator==(const SecretariatPresence&) const = default;
};

// A parking place of the switch and the call waiting there.
struct PlaceParcage {
    std::string etablissement;
    uint8_t place = 0;
    std::string libelle;
    std::optional<std::string> appelant;
    std::optional<std::string> par_poste;  // "parPoste"
    std::optional<std::string> depuis;
    bool rappel = false;
    bool operator==(const PlaceParcage&) const = default;
};

struct QorPresence {
    uint32_t appels_en_cours = 0;  // "appelsEnCours"
    bool operator==(const QorPresence&) const = default;
};

// The status part of a station or member entry; its members stand among the entry's own on the wire.
struct StatutPresence {
    std::optional<std::string> statut;
    std::optional<std::string> ton;
    std::optional<std::string> note;
    std::optional<std::string> jusqua;  // RFC 3339 text as sent
    bool silencieux = false;
    bool automatique = false;  // "auto"
    std::optional<std::string> avertissement;
    bool operator==(const StatutPresence&) const = default;
};

// One station ("poste" is accepted on the wire as another name for "id").
struct PresencePoste {
    std::string id;
    std::string libelle;
    std::vector<std::string> agences;
    std::vector<std::string> secretariat;
    std::string etat;          // e.g. "hors_ligne"
    std::string libelle_etat;  // "libelleEtat"
    std::optional<std::string> manuel;
    std::optional<OccupantRef> occupant;
    std::optional<std::string> libelle_occupant;  // "libelleOccupant"
    std::optional<std::string> membre;
    std::optional<std::string> nom_membre;  // "nomMembre"
    StatutPresence statut;
    bool operator==(const PresencePoste&) const = default;
};

struct MembrePresence {
    std::string id;
    std::string libelle;
    std::vector<std::string> agences;
    std::optional<std::string> poste;
    std::optional<std::string> libelle_etat;  // "libelleEtat"
    StatutPresence statut;
    bool operator==(const MembrePresence&) const = default;
};

// The board: answer of GET /postes/presence. `organisation` is none on the station's own board.
struct Presence {
    std::optional<std::string> organisation;
    std::vector<std::string> organisations;
    std::optional<PresencePoste> moi;
    std::vector<AgencePresence> agences;
    std::vector<PresencePoste> postes;
    std::map<std::string, std::string> libelles;  // state code -> label
    std::vector<MembrePresence> membres;
    std::vector<SecretariatPresence> secretariats;
    std::vector<StatutChoix> statuts;
    std::vector<PlaceParcage> places;
    std::optional<QorPresence> qor;
    bool operator==(const Presence&) const = default;
};

}  // namespace tarvenn::postes
