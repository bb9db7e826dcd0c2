// The sounds the program makes itself: the ringing styles, the call-waiting signal, the ringback and busy
// tones, synthesised sample by sample at 8000 Hz, and the effective ringing setting under quiet hours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::audio {

struct Note {
    double frequence;  // Hz
    double debut;      // seconds from the start of the ring
};

// The notes of a ringing style: "douce", "classique", anything else (compared exactly) is the chime.
std::vector<Note> notes_sonnerie(std::string_view motif);

// A ring of 3 s (24,000 samples, always 48,044 bytes of WAV). `discret` is the quieter call-waiting variant
// made of the style's first three notes. Volumes above 100 count as 100.
std::vector<std::uint8_t> synthetiser_sonnerie(std::string_view motif, std::uint8_t volume, bool discret);

// Cycles of a 440 Hz burst at one eighth of full scale with 8 ms fades, each followed by silence.
std::vector<std::uint8_t> synthetiser_tonalite(std::uint32_t tonalite_ms, std::uint32_t silence_ms,
                                               std::uint32_t cycles);

// "hh:mm" (after trimming; exactly 5 characters) as a minute of the day, 0 to 1439.
std::optional<int> lire_heure(std::string_view texte);

// The local time of day in whole minutes (hour × 60 + minute), as the quiet hours read it.
class HorlogeLocale {
  public:
    virtual ~HorlogeLocale() = default;
    virtual int minute_du_jour() const = 0;
};

// The local time of a wall-clock instant (ms since the epoch, UTC), in the process's time zone.
class HorlogeLocaleDuMur final : public HorlogeLocale {
  public:
    explicit HorlogeLocaleDuMur(std::int64_t mur_ms) : mur_ms_(mur_ms) {}
    int minute_du_jour() const override;

  private:
    std::int64_t mur_ms_;
};

// The system's local time (time zone of the process).
class HorlogeLocaleSysteme final : public HorlogeLocale {
  public:
    int minute_du_jour() const override;
};

// What the ringing files hold: the style text and the volume 0 to 100.
struct ReglageSonnerie {
    std::string motif;
    std::uint8_t volume = 0;
    bool operator==(const ReglageSonnerie&) const = default;
};

// The ringing settings as the settings record holds them.
struct ParametresSonnerie {
    std::string_view motif;      // sonnerieMotif
    std::uint8_t volume = 0;     // volumeSonnerie
    bool heures_calmes = false;  // heuresCalmes.actif
    std::string_view debut;      // heuresCalmes.debut
    std::string_view fin;        // heuresCalmes.fin
};

// The style unchanged and the volume, brought down to a fifth (at least 5) while quiet hours are in force.
ReglageSonnerie reglage_sonnerie_effectif(const ParametresSonnerie& parametres, const HorlogeLocale& horloge);

}  // namespace tarvenn::audio
