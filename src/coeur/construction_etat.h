// Building the snapshot from the core state: the visible calls, the masked settings, the merged transfer
// destinations, the missing devices and the copies of the neighbouring subsystems' views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coeur/appel.h"
#include "coeur/instantane.h"
#include "coffre/coffre.h"

namespace tarvenn::coeur {

class Coeur;

inline constexpr const char* masque_turn = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
inline constexpr std::size_t destinataires_max = 200;

// Locks the state for the core's part (and the identification key briefly inside it), then runs the modules'
// contributors with it released. `rang`: receives the build's rank.
Instantane construire_etat(Coeur& c, uint64_t* rang = nullptr);

// Open, or ended less than 2 whole seconds before `maintenant_ms` (an end in the future counts as visible).
bool appel_visible(int64_t maintenant_ms, const Appel& appel);
std::vector<VueAppel> vues_appels(const std::vector<Appel>& appels, int64_t maintenant_ms);

// The vault item "turn-mot-de-passe"; a read error counts as absent.
std::optional<std::string> charger_mot_de_passe_turn(Coffre& coffre);

// Destinations in order, the first of each `numero` kept, at most 200.
std::vector<Destinataire> fusionner_destinataires(
    const std::vector<const std::vector<Destinataire>*>& sources);
// Whether fusionner_destinataires of `sources` would give `fusion`, without copying anything.
bool fusion_destinataires_inchangee(const std::vector<const std::vector<Destinataire>*>& sources,
                                    const std::vector<Destinataire>& fusion);

// "micro", "hautParleur", "sonnerie" for each chosen device absent from its non-empty list (matched by id).
std::vector<std::string> peripheriques_manquants(const ChoixPeripheriques& choix,
                                                 const std::vector<audio::PeripheriqueAudio>& micros,
                                                 const std::vector<audio::PeripheriqueAudio>& haut_parleurs);
}  // namespace tarvenn::coeur
