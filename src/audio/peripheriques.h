// The audio device lists the user chooses from: microphones and loudspeakers of the sound server, each with
// the identifier kept in the settings, the engine configuration and the ringtone player.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::audio {

// One device of one direction. `id` is the sound server's device name with every space replaced by "_".
struct PeripheriqueAudio {
    std::string id;
    std::string nom;
    bool parDefaut = false;
    bool operator==(const PeripheriqueAudio&) const = default;
};

struct ListesPeripheriques {
    std::vector<PeripheriqueAudio> micros;
    std::vector<PeripheriqueAudio> hautParleurs;
    std::vector<std::string> manquants;  // always empty here; the snapshot computes its own
    bool operator==(const ListesPeripheriques&) const = default;
};

// A device as the sound server describes it, before it is checked and named.
struct PeripheriqueBrut {
    std::string nom_serveur;  // the server's device name
    std::string description;  // the name shown to the user
    bool moniteur = false;    // a source that records a sink's output
};

struct InventaireAudio {
    std::vector<PeripheriqueBrut> sorties;  // sinks, in the server's order
    std::vector<PeripheriqueBrut> entrees;  // sources, in the server's order
    std::optional<std::string> sortie_par_defaut;
    std::optional<std::string> entree_par_defaut;
};

// The identifier of a server device name: every " " becomes "_".
std::string identifiant_peripherique(std::string_view nom_serveur);

// The name prefix of the devices the engine gateway makes on the sound server for each call's sound (its
// slots, which are no devices of the user's).
inline constexpr const char* prefixe_peripheriques_appels = "tarvenn_moteur_";

// Keeps sources that are not monitors as microphones and every sink as loudspeakers. A device whose name or
// description is empty, longer than 511 bytes or not valid UTF-8 is left out, and so are the gateway's call
// slots.
ListesPeripheriques construire_listes(const InventaireAudio& inventaire);

// The chosen device when it is still usable: none for no choice or a blank one (or one holding a control or
// white-space character); the trimmed choice when the list is empty (an empty list refutes nothing) or when a
// device of the list has exactly that `id`; none otherwise.
std::optional<std::string> choix_peripherique_retenu(const std::optional<std::string>& choix,
                                                     const std::vector<PeripheriqueAudio>& liste);

}  // namespace tarvenn::audio
