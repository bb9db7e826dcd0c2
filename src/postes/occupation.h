// Occupancy of a shared station: the occupants list of the phone API, the occupancy record the snapshot
// shows, and the local end of an occupant session that the switch has declared over.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"
#include "postes/presence.h"
#include "standard/client_standard.h"

namespace tarvenn::postes {

inline constexpr const char* element_occupant_poste = "occupant-poste";
inline constexpr const char* texte_session_terminee =
    "Votre session sur ce poste est terminée : identifiez-vous de nouveau.";
inline constexpr const char* texte_non_relie = "Ce poste n'est pas relié au standard du cabinet.";
inline constexpr const char* texte_occupants_illisibles = "Liste du poste illisible.";

// The occupancy record kept in the stations module (`ModulePostes::occupant`): partage, poste, personne, fin.
using OccupationPoste = coeur::VueOccupant;

struct PosteOccupants {
    std::string id;
    std::string libelle;
    bool operator==(const PosteOccupants&) const = default;
};

// The member signed in; the dates are the texts the switch sent.
struct OccupantSession {
    std::string id;
    std::string nom;
    std::optional<std::string> depuis;
    std::optional<std::string> expire_le;  // "expireLe"
    bool operator==(const OccupantSession&) const = default;
};

struct MembreOccupable {
    std::string id;
    std::string nom;
    std::optional<std::string> libelle_role;  // "libelleRole"
    bool code_regle = false;                  // "codeRegle"
    bool operator==(const MembreOccupable&) const = default;
};

// The answer of GET /postes/occupants.
struct Occupants {
    std::optional<std::string> organisation;
    std::optional<PosteOccupants> poste;
    bool partage = false;
    std::optional<uint32_t> inactivite_minutes;  // "inactiviteMinutes"
    std::optional<OccupantSession> occupant;
    std::vector<MembreOccupable> membres;
    bool operator==(const Occupants&) const = default;
};

// Reads an answer (object, or array of the members in order); none when it does not read.
std::optional<Occupants> lire_reponse_occupants(std::string_view corps);
// Reads one occupant session from a JSON value (object or array form).
std::optional<OccupantSession> lire_occupant_session(const nlohmann::ordered_json& valeur);

// The answer of the command `occupants`, members in their fixed order.
commun::Json json_occupants(const Occupants& o);

// Resets the station message thread for a change of occupant: messages, cursors, the notified thread,
// first-load mark; the thread's revision moves on (the messaging module follows the core event). Call it
// with no lock held, before the occupant change is published.
void reinitialiser_fil_messages(coeur::Coeur& c);

// A new occupant, or none: the message thread reset, the occupant's `personne` and `fin` published (the
// rest of the record kept), the thread woken to load the new occupant's messages.
void changer_occupant(coeur::Coeur& c, std::optional<coeur::OccupantRef> personne,
                      std::optional<std::string> fin);

// Deletes the occupant's token from the vault (a failure is logged); nothing without a vault.
void effacer_occupant_du_coffre(coeur::Coeur& c);

// When the switch ended the occupant's session (mark left by the phone-API transport): deletes the vault
// item, clears the occupant, shows the end-of-session text, resets and wakes the message thread, publishes.
// True when it did so. Call it after every phone-API request made for the station; never fails.
bool verifier_fin_session_occupant(coeur::Coeur& c);

// GET /postes/occupants: updates the occupancy record and publishes; the members without id or name are
// left out. A session ended by this very request is followed by one more reading, without the token.
asio::awaitable<std::expected<Occupants, std::string>> relire_occupants(standard::ClientStandardPartage s);

}  // namespace tarvenn::postes
