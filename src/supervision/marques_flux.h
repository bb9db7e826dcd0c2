// The marks of the supervision of the switch's SIP flow (monotonic ms), kept by the core behind a lock of
// their own: the probe asked after a call that closed before ringing, the pending probe, the last probe step,
// the one re-registration allowed at rest and those started while calls ring. None is saved.
#pragma once

#include <cstdint>
#include <optional>

namespace tarvenn::supervision {

struct MarquesFlux {
    std::optional<uint64_t> sonde_demandee;
    std::optional<uint64_t> sonde_envoyee;
    std::optional<uint64_t> derniere_verification;
    bool relance_au_repos = false;
    uint8_t relances = 0;
};

}  // namespace tarvenn::supervision
