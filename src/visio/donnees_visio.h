// The plain records of video calls kept by the phone core: a party, an incoming video call offered to this
// station, the offered calls and this station's own call, and the room window's state. No behaviour here, so
// the core can hold them without the video module.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvenn::visio {

// One party of a video call: the name to show and, when known, its station on the switch.
struct PartieVisio {
    std::string nom;
    std::optional<std::string> poste;
    bool operator==(const PartieVisio&) const = default;
};

// A video call offered to this station, as the switch lists it (dates kept as sent, never parsed).
struct VisioEntrante {
    std::string appel;
    PartieVisio de;
    std::optional<std::string> depuis;
    std::optional<std::string> expire;
    bool operator==(const VisioEntrante&) const = default;
};

// The video calls, behind a lock of their own: the offered calls shown to the user (switch's order), the call
// this station is in or is calling, the last one hung up from here, the calls answered "occupe" by the
// incoming-call task, the calls never to show again, the calls already written as missed, and when each shown
// call was first seen (monotonic ms). None is saved; the sets only grow until the account wipe empties the
// whole record and raises `generation`, so that a list asked for before the wipe is dropped when it comes.
struct EtatVisios {
    std::vector<VisioEntrante> entrantes;
    std::optional<std::string> courante;
    std::optional<std::string> raccrochee;
    std::set<std::string> occupees;
    std::set<std::string> ecartees;
    std::set<std::string> manquees_notees;
    std::map<std::string, uint64_t> vues_depuis;
    uint64_t generation = 0;
};

// The room window's state, behind a lock of its own: how many room windows were opened so far (each opening
// takes the next value) and whether one is open and holds the microphone.
struct SalleVisio {
    uint64_t generation = 0;
    bool ouverte = false;
};

}  // namespace tarvenn::visio
