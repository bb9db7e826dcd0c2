/*
 * Synthesises rings and tones as 16-bit samples passed to `construire_wav`, and works out the
 * ringing volume under quiet hours. A ring sums its overlapping notes in a floating-point buffer,
 * scaled and clamped once at the end, while a tone is written directly sample by sample. The
 * quiet-hours part reads both bounds with `lire_heure` and compares them with the minute given by
 * a `HorlogeLocale`.
 */
#include "audio/tonalites.h"

#include "audio/wav.h"
#include "commun/texte.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <numbers>

namespace tarvenn::audio {
namespace {

constexpr std::size_t echantillons_sonnerie = 24'000;  // 3 s
constexpr std::size_t duree_note = 4'400;              // 0.55 s
constexpr double pi = std::numbers::pi;

// Clamps before the cast, because converting an out-of-range double to a 16-bit integer is
// undefined.
std::int16_t vers_echantillon(double valeur) {
    const double borne = std::clamp(valeur, -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::round(borne));
}

// Digits only, with an optional leading "+"; an empty text or a lone sign fails.
std::optional<unsigned> lire_entier(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    unsigned v = 0;
    auto [fin, erreur] = std::from_chars(t.data(), t.data() + t.size(), v);
    // `from_chars` stops at the first non-digit, so the end check is what rejects "1a".
    if (erreur != std::errc() || fin != t.data() + t.size()) return std::nullopt;
    return v;
}

}  // namespace

std::vector<Note> notes_sonnerie(std::string_view motif) {
    if (motif == "douce") return {{523.25, 0}, {659.25, 0.4}, {783.99, 0.8}};
    if (motif == "classique") {
        // Two bursts of eight notes, the second starting 1 s after the first. Starts are 0.08 s
        // apart but a note lasts 0.55 s, so up to seven sound together.
        static constexpr double debuts[16] = {0,   0.08, 0.16, 0.24, 0.32, 0.4, 0.48, 0.56,
                                              1.0, 1.08, 1.16, 1.24, 1.32, 1.4, 1.48, 1.56};
        std::vector<Note> notes;
        for (int k = 0; k < 16; ++k)
            notes.push_back({k % 2 == 0 ? 440.0 : 480.0, debuts[k]});
        return notes;
    }
    return {{659.25, 0}, {830.61, 0.16}, {987.77, 0.32}, {659.25, 0.9}, {830.61, 1.06}, {987.77, 1.22}};
}

std::vector<std::uint8_t> synthetiser_sonnerie(std::string_view motif, std::uint8_t volume, bool discret) {
    std::vector<double> melange(echantillons_sonnerie, 0.0);
    // The power curve makes low settings quieter than a linear scale would: volume 50 gives about
    // 0.33, hence a gain near 0.106 for a normal ring.
    const double base = std::pow(std::min<int>(volume, 100) / 100.0, 1.6);
    const double gain = discret ? base * 0.1 : base * 0.32;
    auto notes = notes_sonnerie(motif);
    if (discret && notes.size() > 3) notes.resize(3);
    for (const Note& note : notes) {
        const auto o = static_cast<std::size_t>(note.debut * 8000);
        for (std::size_t i = 0; i < duree_note && o + i < echantillons_sonnerie; ++i) {
            const double t = static_cast<double>(i) / 8000;
            // Rises linearly over 12 ms, then decays from 1; about 1.4 % is left when the note is
            // cut at 0.55 s, which keeps both ends free of a sharp step.
            const double enveloppe = t < 0.012 ? t / 0.012 : std::exp(-8 * (t - 0.012));
            melange[o + i] +=
                (std::sin(2 * pi * note.frequence * t) + 0.12 * std::sin(4 * pi * note.frequence * t)) *
                enveloppe;
        }
    }
    std::vector<std::int16_t> echantillons(echantillons_sonnerie);
    for (std::size_t i = 0; i < echantillons_sonnerie; ++i)
        echantillons[i] = vers_echantillon(gain * melange[i] * 32767);
    return construire_wav(echantillons);
}

std::vector<std::uint8_t> synthetiser_tonalite(std::uint32_t tonalite_ms, std::uint32_t silence_ms,
                                               std::uint32_t cycles) {
    // Eight samples per millisecond, widened first because a 32-bit product would wrap from
    // 536,870,912 ms.
    const std::uint64_t n = std::uint64_t{tonalite_ms} * 8;
    const std::uint64_t z = std::uint64_t{silence_ms} * 8;
    std::vector<std::int16_t> echantillons;
    echantillons.reserve(cycles * (n + z));
    for (std::uint32_t c = 0; c < cycles; ++c) {
        for (std::uint64_t j = 0; j < n; ++j) {
            // Distance to the nearer end of the burst, so the first and last samples are zero. A
            // burst under about 16 ms never reaches full level: with 80 samples the peak factor is
            // 39/64.
            const double bord = static_cast<double>(std::min(j, n - 1 - j));
            const double enveloppe = std::min(bord / 64, 1.0);
            const double valeur =
                std::sin(2 * pi * 440 * static_cast<double>(j) / 8000) * 4095.875 * enveloppe;
            echantillons.push_back(
                static_cast<std::int16_t>(std::clamp(std::round(valeur), -32768.0, 32767.0)));
        }
        echantillons.insert(echantillons.end(), z, 0);
    }
    return construire_wav(echantillons);
}

std::optional<int> lire_heure(std::string_view texte) {
    const std::string_view t = commun::rogner(texte);
    // The length does not force two digits on each side: "+8:30" also passes and gives 510.
    if (commun::compter_scalaires(t) != 5) return std::nullopt;
    const auto deux_points = t.find(':');
    if (deux_points == std::string_view::npos) return std::nullopt;
    const auto heure = lire_entier(t.substr(0, deux_points));
    const auto minute = lire_entier(t.substr(deux_points + 1));
    if (!heure || !minute || *heure > 23 || *minute > 59) return std::nullopt;
    return static_cast<int>(*heure * 60 + *minute);
}

int HorlogeLocaleDuMur::minute_du_jour() const {
    const auto secondes = static_cast<std::time_t>(mur_ms_ / 1000);
    std::tm local{};
    if (localtime_r(&secondes, &local) == nullptr) return 0;
    return local.tm_hour * 60 + local.tm_min;
}

int HorlogeLocaleSysteme::minute_du_jour() const {
    const std::time_t maintenant = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&maintenant, &local) == nullptr) return 0;
    return local.tm_hour * 60 + local.tm_min;
}

ReglageSonnerie reglage_sonnerie_effectif(const ParametresSonnerie& p, const HorlogeLocale& horloge) {
    ReglageSonnerie r{std::string(p.motif), std::min<std::uint8_t>(p.volume, 100)};
    bool calme = false;
    if (p.heures_calmes) {
        const auto debut = lire_heure(p.debut);
        const auto fin = lire_heure(p.fin);
        // Unreadable or equal bounds mean no quiet hours at all.
        if (debut && fin && *debut != *fin) {
            const int maintenant = horloge.minute_du_jour();
            // A start later than the end spans midnight: 22:00 to 07:00 is 1320 to 420, so 1380
            // and 180 are quiet, while 420 is not, the end being excluded.
            calme = *debut < *fin ? (*debut <= maintenant && maintenant < *fin)
                                  : (maintenant >= *debut || maintenant < *fin);
        }
    }
    // Volume 0 is left out so that the floor of 5 cannot make a silent ring audible. 100 becomes
    // 20; 10 would become 2 and is held at 5.
    if (calme && r.volume != 0)
        r.volume = static_cast<std::uint8_t>(std::max(5.0, std::round(0.2 * r.volume)));
    return r;
}

}  // namespace tarvenn::audio
