// Call audio as the recorder handles it: the engine's 16-bit WAV files of one stream read into one list of
// mono samples, the linear resampling that brings two streams to one rate, and the mix-down of channels. The
// recorder reads block by block (LectureFlux, Reechantillonneur), so that a call of any length fits in a
// bounded memory; charger_wav and reechantillonner are the same work over a whole stream.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;

namespace tarvenn::suivi {

inline constexpr const char* texte_wav_inattendu = "format WAV inattendu (16 bits attendus)";
// The reading library could not be loaded (its reason follows in parentheses).
inline constexpr const char* texte_lecture_wav_indisponible = "lecture WAV impossible";

struct FluxAudio {
    std::vector<std::int16_t> echantillons;
    std::uint32_t frequence = 0;
};

// The files of one stream, in order, joined at the rate of the first file that contributes samples. Files
// that cannot be opened or are not RIFF/WAVE are skipped; a file that is not 16-bit integer PCM fails the
// whole read with "format WAV inattendu (16 bits attendus)". Nothing when no file contributed.
std::expected<std::optional<FluxAudio>, std::string> charger_wav(const std::vector<std::string>& chemins);

// Linear interpolation from `de` Hz to `vers` Hz: length × vers ÷ de samples (integer division), each rounded
// half away from zero and clamped to 16 bits. A copy when the rates are equal or there is no sample.
std::vector<std::int16_t> reechantillonner(std::span<const std::int16_t> echantillons, std::uint32_t de,
                                           std::uint32_t vers);

// reechantillonner fed piece by piece: each output sample comes out once the two input samples around it are
// known, and `terminer` gives the last ones, leaning on the last input sample. Whatever the pieces, the
// output is the one reechantillonner gives for the whole input.
class Reechantillonneur {
  public:
    Reechantillonneur(std::uint32_t de, std::uint32_t vers) : de_(de), vers_(vers) {}
    void ajouter(std::span<const std::int16_t> entree, std::vector<std::int16_t>& sortie);
    void terminer(std::vector<std::int16_t>& sortie);

  private:
    void produire(std::vector<std::int16_t>& sortie, bool fin);

    std::uint32_t de_, vers_;
    std::uint64_t recus_ = 0;            // input samples given
    std::uint64_t produits_ = 0;         // output samples given out
    std::uint64_t base_ = 0;             // index of the first sample kept in `fenetre_`
    std::vector<std::int16_t> fenetre_;  // the inputs still needed
};

struct FonctionsSndfile;

namespace detail_audio {
struct FermerSndfile {
    int (*fermer)(sf_private_tag*) = nullptr;  // the library's sf_close
    void operator()(sf_private_tag* f) const { fermer(f); }
};
}  // namespace detail_audio

// The files of one stream read block by block, as charger_wav reads them (same skips, same mix-down, later
// files brought to the rate of the first that contributes), then brought to a chosen rate. Opening looks at
// every file, so a file that is not 16-bit PCM fails the stream before any sample is read.
class LectureFlux {
  public:
    // The reading library is loaded at the first stream that has files; without it, that stream fails.
    static std::expected<LectureFlux, std::string> ouvrir(const std::vector<std::string>& chemins);
    // The same with the library `sndfile` (as loaded, or the loader's error), which outlives the stream.
    static std::expected<LectureFlux, std::string> ouvrir(
        const std::vector<std::string>& chemins, const std::expected<FonctionsSndfile, std::string>& sndfile);

    // The stream's rate; 0 when no file contributes samples.
    std::uint32_t frequence() const { return frequence_; }
    // The rate samples come out at, the stream's own unless set here (before the first read).
    void convertir_vers(std::uint32_t frequence);
    // Appends up to `n` samples to `sortie`: fewer only once the stream is exhausted.
    void lire(std::vector<std::int16_t>& sortie, std::size_t n);

  private:
    struct Fichier {
        std::unique_ptr<sf_private_tag, detail_audio::FermerSndfile> sndfile;
        int canaux = 1;
        std::uint32_t frequence = 0;
    };
    void avancer();
    void livrer(std::span<const std::int16_t> echantillons);

    const FonctionsSndfile* sf_ = nullptr;
    std::vector<Fichier> fichiers_;
    std::size_t courant_ = 0;
    std::uint32_t frequence_ = 0;
    std::optional<Reechantillonneur> vers_flux_;    // the current file to the stream's rate
    std::optional<Reechantillonneur> vers_sortie_;  // the stream to the rate asked for
    std::vector<std::int16_t> brut_, mono_, flux_;
    std::vector<std::int16_t> prets_;  // samples produced and not yet read
    bool epuise_ = false;
};

// Each group of `canaux` consecutive samples becomes their sum divided by `canaux`, toward zero; a last,
// incomplete group is divided by `canaux` as well.
std::vector<std::int16_t> melanger_canaux(std::span<const std::int16_t> echantillons, int canaux);

}  // namespace tarvenn::suivi
