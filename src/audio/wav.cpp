/*
 * Writes samples behind a fixed RIFF header and reads PCM data back from such a container. Fields
 * are assembled byte by byte, low byte first, so the machine's byte order plays no part. The
 * reader notes the format and data while walking the chunks and judges them only afterwards, so
 * their order does not matter. It copies no samples: the input must outlive the result.
 */
#include "audio/wav.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tarvenn::audio {
namespace {

void ajouter_u16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x & 0xFF));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void ajouter_u32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>((x >> (8 * i)) & 0xFF));
}

void ajouter_texte(std::vector<std::uint8_t>& v, const char* t) {
    v.insert(v.end(), t, t + std::strlen(t));
}

std::uint16_t lire_u16(std::span<const std::uint8_t> o, std::uint64_t pos) {
    return static_cast<std::uint16_t>(o[pos] | (o[pos + 1] << 8));
}

// Does no bounds check: the caller ensures that four bytes exist at `pos`. Each byte is widened
// before its shift, as the top one could overflow a signed int.
std::uint32_t lire_u32(std::span<const std::uint8_t> o, std::uint64_t pos) {
    return static_cast<std::uint32_t>(o[pos]) | (static_cast<std::uint32_t>(o[pos + 1]) << 8) |
           (static_cast<std::uint32_t>(o[pos + 2]) << 16) | (static_cast<std::uint32_t>(o[pos + 3]) << 24);
}

bool identifiant(std::span<const std::uint8_t> o, std::uint64_t pos, const char* id) {
    return std::memcmp(o.data() + pos, id, 4) == 0;
}

struct Format {
    std::uint16_t codage;
    std::uint16_t canaux;
    std::uint32_t frequence;
    std::uint16_t bits;
};

}  // namespace

std::vector<std::uint8_t> construire_wav(std::span<const std::int16_t> echantillons) {
    const auto taille = static_cast<std::uint32_t>(echantillons.size() * 2);
    std::vector<std::uint8_t> v;
    v.reserve(44 + taille);
    ajouter_texte(v, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 remaining header bytes plus the data.
    ajouter_u32(v, taille + 36);
    ajouter_texte(v, "WAVEfmt ");
    ajouter_u32(v, 16);
    ajouter_u16(v, 1);
    ajouter_u16(v, 1);
    ajouter_u32(v, frequence_tonalites);
    ajouter_u32(v, frequence_tonalites * 2);
    ajouter_u16(v, 2);
    ajouter_u16(v, 16);
    ajouter_texte(v, "data");
    ajouter_u32(v, taille);
    for (std::int16_t e : echantillons)
        ajouter_u16(v, static_cast<std::uint16_t>(e));
    return v;
}

std::expected<SonPcm, std::string> analyser_wav(std::span<const std::uint8_t> o) {
    const auto refus = std::unexpected(std::string(texte_sonnerie_illisible));
    if (o.size() < 44 || !identifiant(o, 0, "RIFF") || !identifiant(o, 8, "WAVE")) return refus;

    // Offsets in 64 bits: a chunk size near 2^32 must not wrap around.
    const std::uint64_t fin = o.size();
    std::optional<Format> format;
    std::optional<std::span<const std::uint8_t>> donnees;
    std::uint64_t pos = 12;
    while (pos + 8 <= fin) {
        const std::uint64_t taille = lire_u32(o, pos + 4);
        if (identifiant(o, pos, "fmt ")) {
            // The 24 bytes are the 8-byte chunk header and the 16 bytes of fields. A shorter or
            // truncated chunk is skipped, leaving any earlier format in force.
            if (taille >= 16 && pos + 24 <= fin)
                format = Format{lire_u16(o, pos + 8), lire_u16(o, pos + 10), lire_u32(o, pos + 12),
                                lire_u16(o, pos + 22)};
        } else if (identifiant(o, pos, "data")) {
            const std::uint64_t debut = pos + 8;
            // The loop condition guarantees `debut <= fin`, so the length below cannot go
            // negative.
            const std::uint64_t bout = std::min(fin, debut + taille);
            donnees = o.subspan(debut, bout - debut);
        }
        // Chunks are padded to an even length: a size of 5 advances by 14. The step is at least 8,
        // so the walk ends.
        pos += 8 + taille + (taille & 1);
    }
    if (!format || !donnees) return refus;
    if (format->codage != 1 || format->canaux != 1 || format->bits != 16 || format->frequence == 0)
        return refus;
    if (donnees->size() < 2) return refus;
    return SonPcm{format->frequence, donnees->first(donnees->size() & ~std::size_t{1})};
}

}  // namespace tarvenn::audio
