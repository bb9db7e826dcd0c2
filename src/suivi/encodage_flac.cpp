// libFLAC's stream encoder writing into a byte vector through write, seek and tell callbacks.
#include "suivi/encodage_flac.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tarvenn::suivi {
namespace {

struct Memoire {
    std::vector<std::uint8_t> octets;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus ecrire(const FLAC__StreamEncoder*, const FLAC__byte tampon[], size_t taille,
                                      uint32_t, uint32_t, void* donnees) {
    auto& m = *static_cast<Memoire*>(donnees);
    if (m.position + taille > m.octets.size()) m.octets.resize(m.position + taille);
    std::memcpy(m.octets.data() + m.position, tampon, taille);
    m.position += taille;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus chercher(const FLAC__StreamEncoder*, FLAC__uint64 position, void* donnees) {
    auto& m = *static_cast<Memoire*>(donnees);
    if (position > m.octets.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    m.position = static_cast<std::size_t>(position);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus dire_position(const FLAC__StreamEncoder*, FLAC__uint64* position,
                                            void* donnees) {
    *position = static_cast<Memoire*>(donnees)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct LibererEncodeur {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

std::string texte_etat(FLAC__StreamEncoder* e) {
    return std::string("encodeur FLAC : ") + FLAC__stream_encoder_get_resolved_state_string(e);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encoder_flac_stereo(
    std::span<const std::int16_t> gauche, std::span<const std::int16_t> droite, std::uint32_t frequence) {
    std::unique_ptr<FLAC__StreamEncoder, LibererEncodeur> e(FLAC__stream_encoder_new());
    if (!e) return std::unexpected(std::string("encodeur FLAC indisponible"));
    const std::size_t trames = std::max(gauche.size(), droite.size());
    bool ok = FLAC__stream_encoder_set_channels(e.get(), 2) &&
              FLAC__stream_encoder_set_bits_per_sample(e.get(), 16) &&
              FLAC__stream_encoder_set_sample_rate(e.get(), frequence) &&
              FLAC__stream_encoder_set_blocksize(e.get(), taille_bloc_flac) &&
              FLAC__stream_encoder_set_total_samples_estimate(e.get(), trames);
    if (!ok) return std::unexpected(texte_etat(e.get()));
    Memoire memoire;
    memoire.octets.reserve(trames + 4096);
    if (FLAC__stream_encoder_init_stream(e.get(), ecrire, chercher, dire_position, nullptr, &memoire) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return std::unexpected(texte_etat(e.get()));

    std::vector<FLAC__int32> tampon(2 * static_cast<std::size_t>(taille_bloc_flac));
    for (std::size_t debut = 0; debut < trames; debut += taille_bloc_flac) {
        const std::size_t n = std::min<std::size_t>(taille_bloc_flac, trames - debut);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = debut + k;
            tampon[2 * k] = i < gauche.size() ? gauche[i] : 0;
            tampon[2 * k + 1] = i < droite.size() ? droite[i] : 0;
        }
        if (!FLAC__stream_encoder_process_interleaved(e.get(), tampon.data(), static_cast<uint32_t>(n))) {
            auto texte = texte_etat(e.get());
            FLAC__stream_encoder_finish(e.get());
            return std::unexpected(texte);
        }
    }
    if (!FLAC__stream_encoder_finish(e.get())) return std::unexpected(texte_etat(e.get()));
    memoire.octets.resize(std::max(memoire.position, memoire.octets.size()));
    return std::move(memoire.octets);
}

}  // namespace tarvenn::suivi
