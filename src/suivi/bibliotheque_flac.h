// libFLAC (and the libogg it needs) taken at its first use (a recorded call's encoding) rather than linked,
// so that the program's start does not map them: the encoder functions the recorder calls, found once in
// the library. Only its headers (types, constants) are compiled in.
#pragma once

#include <FLAC/stream_encoder.h>

#include <expected>
#include <string>

namespace tarvenn::suivi {

struct FonctionsFlac {
    decltype(&FLAC__stream_encoder_new) nouveau;
    decltype(&FLAC__stream_encoder_delete) supprimer;
    decltype(&FLAC__stream_encoder_set_channels) set_channels;
    decltype(&FLAC__stream_encoder_set_bits_per_sample) set_bits_per_sample;
    decltype(&FLAC__stream_encoder_set_sample_rate) set_sample_rate;
    decltype(&FLAC__stream_encoder_set_blocksize) set_blocksize;
    decltype(&FLAC__stream_encoder_init_stream) init_stream;
    decltype(&FLAC__stream_encoder_process) process;
    decltype(&FLAC__stream_encoder_finish) finish;
    decltype(&FLAC__stream_encoder_get_resolved_state_string) resolved_state_string;
};

// The program's library, loaded once by whichever thread asks first; the same answer after. The error is the
// loader's text.
const std::expected<FonctionsFlac, std::string>& fonctions_flac();

}  // namespace tarvenn::suivi
