/*
 * Resolves the libFLAC stream encoder functions by symbol name into one table of function
 * pointers, filled at the first call and kept in a static; callers share a reference to it, or to
 * the load error, which is kept too and not retried.
 */
#include "suivi/bibliotheque_flac.h"

#include "commun/bibliotheque_chargee.h"

namespace tarvenn::suivi {

const std::expected<FonctionsFlac, std::string>& fonctions_flac() {
    static const auto fonctions = commun::charger_bibliotheque<FonctionsFlac>(
        TARVENN_BIBLIOTHEQUE_FLAC, [](FonctionsFlac& f, commun::Liaison& l) {
            // The compiler can't check that a string names the function whose declaration typed
            // the field.
            l(f.nouveau, "FLAC__stream_encoder_new");
            l(f.supprimer, "FLAC__stream_encoder_delete");
            l(f.set_channels, "FLAC__stream_encoder_set_channels");
            l(f.set_bits_per_sample, "FLAC__stream_encoder_set_bits_per_sample");
            l(f.set_sample_rate, "FLAC__stream_encoder_set_sample_rate");
            l(f.set_blocksize, "FLAC__stream_encoder_set_blocksize");
            l(f.init_stream, "FLAC__stream_encoder_init_stream");
            l(f.process, "FLAC__stream_encoder_process");
            l(f.finish, "FLAC__stream_encoder_finish");
            l(f.resolved_state_string, "FLAC__stream_encoder_get_resolved_state_string");
        });
    return fonctions;
}

}  // namespace tarvenn::suivi
