// The plain records of video calls kept by the phone core: a party, an incoming video call offered to this
// station and the room window's state. No behaviour here, so the core can hold them without the video module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// The room window's state, behind a lock of its own: how many room windows were opened so far (each opening
// takes the next value) and whether one is open and holds the microphone.
struct SalleVisio {
    uint64_t generation = 0;
    bool ouverte = false;
};

}  // namespace tarvenn::visio
