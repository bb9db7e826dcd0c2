// The side effects that core operations hand back, in order, to be run once the state lock is released:
// engine commands, practice-management events, identification, notices, history lines, recordings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "coeur/appel.h"
#include "moteur/commande_moteur.h"
#include "reglages/listes_persistees.h"

namespace tarvenn::coeur {

namespace effets {

struct CommandeMoteur {
    moteur::CommandeMoteur commande;
};
struct EvenementDorsaline {
    std::string id_appel;
    std::string id_evenement;
    std::string corps;
    std::string type_evenement;  // "SONNE", "DECROCHE" or "FIN"
};
struct Identification {
    std::string id_appel;
    std::string numero;
};
struct AppelEntrant {
    std::string id_appel;
    std::optional<std::string> numero;
    std::optional<std::string> nom;
};
struct Historique {
    LigneHistorique ligne;
};
struct FinaliserEnregistrement {
    std::string id_appel;
    std::vector<FichierEnregistrement> fichiers;
    bool consentement = false;
    // The practice link's `generation_effacement` when the recording was handed over: a wipe since then
    // drops it.
    uint64_t generation_effacement = 0;
};
struct Messagerie {
    std::optional<uint32_t> nouveaux;
};
struct Message {
    std::string texte;
};
struct Notification {
    std::string titre;
    std::string texte;
};
struct SonnerieRattachee {
    std::string id_appel;
};

}  // namespace effets

using Effet =
    std::variant<effets::CommandeMoteur, effets::EvenementDorsaline, effets::Identification,
                 effets::AppelEntrant, effets::Historique, effets::FinaliserEnregistrement,
                 effets::Messagerie, effets::Message, effets::Notification, effets::SonnerieRattachee>;

using Effets = std::vector<Effet>;

// Shorthand for the effect that sends one engine command.
inline Effet commande(moteur::CommandeMoteur c) {
    return effets::CommandeMoteur{std::move(c)};
}

}  // namespace tarvenn::coeur
