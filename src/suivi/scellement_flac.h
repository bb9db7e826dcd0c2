// A call's sealed FLAC: both directions of the call in one two-channel FLAC (left = received, right = sent),
// sealed into its file as it is encoded. The recorder's work from the engine's WAV files to the sealed file,
// which needs nothing of the core.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "coffre/fichier_scelle.h"
#include "suivi/audio_appel.h"

namespace tarvenn::suivi {

// A call's FLAC once sealed: its size and SHA-256 (lower-case hexadecimal) before sealing.
struct FlacScelle {
    std::uint64_t taille = 0;
    std::string empreinte;
};

// The two streams (at least one with audio) brought to the larger rate, encoded block by block (left =
// received, right = sent, the shorter padded with silence) and sealed into `cible` as the FLAC comes, so that
// memory stays bounded whatever the call's length. Fails, leaving `cible` as it was, when the encoder fails,
// the FLAC would exceed `taille_max` bytes (the encoding stops there) or the write fails.
std::expected<FlacScelle, std::string> sceller_flac_appel(LectureFlux envoi, LectureFlux reception,
                                                          const FichierScelle& cible,
                                                          std::uint64_t taille_max);

}  // namespace tarvenn::suivi
