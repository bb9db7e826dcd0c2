// Reading the engine's WAV files with libsndfile, resampling and mixing down.
#include "suivi/audio_appel.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarvenn::suivi {
namespace {

struct FermerSndfile {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

bool conteneur_wav(int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX;
}

}  // namespace

std::vector<std::int16_t> melanger_canaux(std::span<const std::int16_t> echantillons, int canaux) {
    if (canaux <= 1) return {echantillons.begin(), echantillons.end()};
    std::vector<std::int16_t> sortie;
    sortie.reserve(echantillons.size() / static_cast<std::size_t>(canaux) + 1);
    for (std::size_t i = 0; i < echantillons.size(); i += static_cast<std::size_t>(canaux)) {
        const auto fin = std::min(echantillons.size(), i + static_cast<std::size_t>(canaux));
        std::int64_t somme = 0;
        for (std::size_t k = i; k < fin; ++k)
            somme += echantillons[k];
        sortie.push_back(static_cast<std::int16_t>(somme / canaux));
    }
    return sortie;
}

std::vector<std::int16_t> reechantillonner(std::span<const std::int16_t> echantillons, std::uint32_t de,
                                           std::uint32_t vers) {
    if (de == vers || echantillons.empty() || de == 0 || vers == 0)
        return {echantillons.begin(), echantillons.end()};
    const std::uint64_t longueur = echantillons.size();
    const std::uint64_t n = longueur * vers / de;
    std::vector<std::int16_t> sortie;
    sortie.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double p = static_cast<double>(i) * de / vers;
        const auto j = static_cast<std::uint64_t>(std::floor(p));
        const double f = p - static_cast<double>(j);
        const double a = echantillons[std::min(j, longueur - 1)];
        const double b = echantillons[std::min(j + 1, longueur - 1)];
        const double v = std::round((1 - f) * a + f * b);
        sortie.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
    }
    return sortie;
}

std::expected<std::optional<FluxAudio>, std::string> lire_wav(const std::vector<std::string>& chemins) {
    std::optional<FluxAudio> flux;
    for (const auto& chemin : chemins) {
        SF_INFO info{};
        std::unique_ptr<SNDFILE, FermerSndfile> fichier(sf_open(chemin.c_str(), SFM_READ, &info));
        if (!fichier || !conteneur_wav(info.format) || info.channels < 1 || info.samplerate <= 0) continue;
        if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16)
            return std::unexpected(std::string(texte_wav_inattendu));
        if (info.frames <= 0) continue;
        std::vector<std::int16_t> brut(static_cast<std::size_t>(info.frames) *
                                       static_cast<std::size_t>(info.channels));
        const auto lues = sf_readf_short(fichier.get(), brut.data(), info.frames);
        if (lues <= 0) continue;
        brut.resize(static_cast<std::size_t>(lues) * static_cast<std::size_t>(info.channels));
        auto mono = melanger_canaux(brut, info.channels);
        const auto frequence = static_cast<std::uint32_t>(info.samplerate);
        if (!flux) {
            flux = FluxAudio{std::move(mono), frequence};
            continue;
        }
        if (frequence != flux->frequence) mono = reechantillonner(mono, frequence, flux->frequence);
        flux->echantillons.insert(flux->echantillons.end(), mono.begin(), mono.end());
    }
    return flux;
}

}  // namespace tarvenn::suivi
