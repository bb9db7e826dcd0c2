// What the core keeps of the switch's phone API, behind a lock of its own: the kept directory and its reload
// stamp, the outgoing line chosen among the directory's, the transfer notes kept until an attended transfer
// ends, the device identifier, and the last presence and comfort settings handed to the switch. Only the
// directory is saved, in its own file, by the directory requests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "coeur/annuaire_garde.h"

namespace tarvenn::standard {

struct CacheStandard {
    coeur::AnnuaireGarde annuaire_garde;
    // Monotonic ms of the last directory reload the switch was asked for.
    std::optional<uint64_t> relecture_annuaire;
    // By origin call id.
    std::map<std::string, coeur::NoteTransfertRetenue> notes_transfert_retenues;
    std::optional<std::string> id_appareil;
    std::optional<coeur::PresenceEnvoyee> presence_envoyee;
    std::optional<std::string> signature_confort;
    // The comfort requests handed over so far, and the failures in a row since the last one the switch took:
    // a failed request is sent again after a pause that grows with them, unless another went out meanwhile.
    uint64_t envois_confort = 0;
    uint32_t echecs_confort = 0;

    // The kept directory, none before one was read.
    const coeur::AnnuairePostes* annuaire() const {
        return annuaire_garde.annuaire ? &*annuaire_garde.annuaire : nullptr;
    }
};

}  // namespace tarvenn::standard
