// Reading the engine's WAV files with libsndfile, resampling and mixing down, block by block.
#include "suivi/audio_appel.h"

#include "suivi/bibliotheque_sndfile.h"

#include <algorithm>
#include <cmath>

namespace tarvenn::suivi {
namespace {

// Frames read from a WAV file at a time.
constexpr sf_count_t trames_par_lecture = 4096;

// Reads a stream's WAV files block by block and delivers mono samples at one rate. Opening filters
// the files and fixes the stream's rate; each advance then reads a block, mixes it down, converts
// it to the stream's rate if the file differs, and converts it again if another output rate was
// asked for. Samples wait in a buffer until a read takes them. Resamplers keep their position
// between blocks, so they must be flushed at the end of a file or of the stream, before they are
// dropped.
bool conteneur_wav(int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX;
}

void melanger_canaux_dans(std::span<const std::int16_t> echantillons, int canaux,
                          std::vector<std::int16_t>& sortie) {
    const auto c = static_cast<std::size_t>(canaux);
    for (std::size_t i = 0; i < echantillons.size(); i += c) {
        const auto fin = std::min(echantillons.size(), i + c);
        std::int64_t somme = 0;
        for (std::size_t k = i; k < fin; ++k)
            somme += echantillons[k];
        // The divisor is the signed `canaux`, not `c`: an unsigned one would turn a negative sum
        // into a huge value. Stereo 3 and -6 give -3 / 2 = -1; a lone last 5 gives 2.
        sortie.push_back(static_cast<std::int16_t>(somme / canaux));
    }
}

}  // namespace

std::vector<std::int16_t> melanger_canaux(std::span<const std::int16_t> echantillons, int canaux) {
    // This also keeps a count of zero or less away from the division below.
    if (canaux <= 1) return {echantillons.begin(), echantillons.end()};
    std::vector<std::int16_t> sortie;
    sortie.reserve(echantillons.size() / static_cast<std::size_t>(canaux) + 1);
    melanger_canaux_dans(echantillons, canaux, sortie);
    return sortie;
}

// Emits the outputs that the input so far allows. From 8000 to 16000 Hz, inputs 0 and 100 allow 4
// outputs: 0 and 50 come out at once, the third waits because it sits on the last input, and `fin`
// then gives 100 and 100.
void Reechantillonneur::produire(std::vector<std::int16_t>& sortie, bool fin) {
    // recus × vers ÷ de samples for the input so far; more input never lowers it.
    const std::uint64_t total = recus_ * vers_ / de_;
    while (produits_ < total) {
        const double p = static_cast<double>(produits_) * de_ / vers_;
        const auto j = static_cast<std::uint64_t>(std::floor(p));
        // Without `fin`, an output waits until the input after its position has arrived; using the
        // last input in its place would make the result depend on how the input was cut.
        if (!fin && j + 1 >= recus_) break;
        const double f = p - static_cast<double>(j);
        // Positions count from the start of the stream, so `base_` is subtracted to index the
        // window. The minimum takes effect at the end, where the last input stands in for those
        // beyond it.
        const double a = fenetre_[std::min(j, recus_ - 1) - base_];
        const double b = fenetre_[std::min(j + 1, recus_ - 1) - base_];
        const double v = std::round((1 - f) * a + f * b);
        sortie.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
        ++produits_;
    }
    // Keep from the first input the next output needs (the last input at least).
    if (recus_ == 0) return;
    const auto suivant = static_cast<std::uint64_t>(std::floor(static_cast<double>(produits_) * de_ / vers_));
    // When the rate goes down, the next position can lie past the input received: from 48000 to
    // 8000 Hz, after 6 inputs the next output needs index 6, so index 5 is kept as the last one.
    const auto garde = std::min(suivant, recus_ - 1);
    if (garde > base_) {
        fenetre_.erase(fenetre_.begin(), fenetre_.begin() + static_cast<std::ptrdiff_t>(garde - base_));
        base_ = garde;
    }
}

void Reechantillonneur::ajouter(std::span<const std::int16_t> entree, std::vector<std::int16_t>& sortie) {
    // Equal or zero rates copy the input straight through, so `terminer` has nothing left to give.
    if (de_ == vers_ || de_ == 0 || vers_ == 0) {
        sortie.insert(sortie.end(), entree.begin(), entree.end());
        return;
    }
    fenetre_.insert(fenetre_.end(), entree.begin(), entree.end());
    recus_ += entree.size();
    produire(sortie, false);
}

void Reechantillonneur::terminer(std::vector<std::int16_t>& sortie) {
    if (de_ == vers_ || de_ == 0 || vers_ == 0) return;
    produire(sortie, true);
}

std::vector<std::int16_t> reechantillonner(std::span<const std::int16_t> echantillons, std::uint32_t de,
                                           std::uint32_t vers) {
    std::vector<std::int16_t> sortie;
    if (de != 0 && vers != 0) sortie.reserve(echantillons.size() * vers / de);
    Reechantillonneur r(de, vers);
    r.ajouter(echantillons, sortie);
    r.terminer(sortie);
    return sortie;
}

std::expected<LectureFlux, std::string> LectureFlux::ouvrir(const std::vector<std::string>& chemins) {
    if (chemins.empty()) return LectureFlux();
    return ouvrir(chemins, fonctions_sndfile());
}

std::expected<LectureFlux, std::string> LectureFlux::ouvrir(
    const std::vector<std::string>& chemins, const std::expected<FonctionsSndfile, std::string>& sndfile) {
    LectureFlux flux;
    if (chemins.empty()) return flux;
    if (!sndfile)
        return std::unexpected(std::string(texte_lecture_wav_indisponible) + " (" + sndfile.error() + ")");
    flux.sf_ = &*sndfile;
    const detail_audio::FermerSndfile fermer{sndfile->close};
    for (const auto& chemin : chemins) {
        SF_INFO info{};
        // Braces evaluate their items from left to right, so `open` fills `info` before the
        // channels and rate are read from it. Parentheses would not promise that order.
        Fichier f{decltype(Fichier::sndfile)(flux.sf_->open(chemin.c_str(), SFM_READ, &info), fermer),
                  info.channels, static_cast<std::uint32_t>(std::max(info.samplerate, 0))};
        if (!f.sndfile || !conteneur_wav(info.format) || info.channels < 1 || info.samplerate <= 0) continue;
        // Tested after the skips above, so a file that is not WAV cannot fail the stream, but
        // before the length test, so an empty 24-bit WAV still does.
        if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16)
            return std::unexpected(std::string(texte_wav_inattendu));
        if (info.frames <= 0) continue;
        flux.fichiers_.push_back(std::move(f));
    }
    // The stream's rate is the first file's that gives samples: a file whose first read gives nothing
    // does not count.
    while (!flux.fichiers_.empty()) {
        auto& premier = flux.fichiers_.front();
        std::vector<std::int16_t> essai(static_cast<std::size_t>(premier.canaux));
        // One frame is read as a trial, then the file is rewound so that the frame is not lost. A
        // file that cannot be rewound is dropped as well.
        if (flux.sf_->readf_short(premier.sndfile.get(), essai.data(), 1) == 1 &&
            flux.sf_->seek(premier.sndfile.get(), 0, SEEK_SET) == 0)
            break;
        flux.fichiers_.erase(flux.fichiers_.begin());
    }
    if (!flux.fichiers_.empty()) flux.frequence_ = flux.fichiers_.front().frequence;
    return flux;
}

void LectureFlux::convertir_vers(std::uint32_t frequence) {
    // Nothing is set for a stream without samples or one already at that rate.
    if (frequence_ != 0 && frequence != frequence_) vers_sortie_.emplace(frequence_, frequence);
}

void LectureFlux::livrer(std::span<const std::int16_t> echantillons) {
    if (vers_sortie_)
        vers_sortie_->ajouter(echantillons, prets_);
    else
        prets_.insert(prets_.end(), echantillons.begin(), echantillons.end());
}

// Produces the next samples: one block of the current file, or the end of a file, or the end of the stream.
void LectureFlux::avancer() {
    // Flushes the output converter once, after the last file, then marks the end so that `lire`
    // stops.
    if (courant_ == fichiers_.size()) {
        if (vers_sortie_) vers_sortie_->terminer(prets_);
        epuise_ = true;
        return;
    }
    auto& f = fichiers_[courant_];
    brut_.resize(static_cast<std::size_t>(trames_par_lecture) * static_cast<std::size_t>(f.canaux));
    const auto lues = sf_->readf_short(f.sndfile.get(), brut_.data(), trames_par_lecture);
    // A read error ends the file just as its normal end does. Its converter is flushed before
    // being dropped, so its last samples come out ahead of the next file's.
    if (lues <= 0) {
        if (vers_flux_) {
            flux_.clear();
            vers_flux_->terminer(flux_);
            livrer(flux_);
            vers_flux_.reset();
        }
        f.sndfile.reset();
        // The first file sets the stream's rate and needs no converter. With files at 8000 then
        // 16000 Hz, the second gets one from 16000 to 8000.
        if (++courant_ < fichiers_.size() && fichiers_[courant_].frequence != frequence_)
            vers_flux_.emplace(fichiers_[courant_].frequence, frequence_);
        return;
    }
    std::span<const std::int16_t> echantillons(
        brut_.data(), static_cast<std::size_t>(lues) * static_cast<std::size_t>(f.canaux));
    // Mixing comes before resampling, because the resampler takes neighbouring samples as one
    // channel and would blend interleaved left and right.
    if (f.canaux > 1) {
        mono_.clear();
        melanger_canaux_dans(echantillons, f.canaux, mono_);
        echantillons = mono_;
    }
    if (vers_flux_) {
        flux_.clear();
        vers_flux_->ajouter(echantillons, flux_);
        echantillons = flux_;
    }
    livrer(echantillons);
}

void LectureFlux::lire(std::vector<std::int16_t>& sortie, std::size_t n) {
    // One advance may add nothing, for example at the end of a file, hence the loop.
    while (prets_.size() < n && !epuise_)
        avancer();
    const auto fin = prets_.begin() + static_cast<std::ptrdiff_t>(std::min(n, prets_.size()));
    sortie.insert(sortie.end(), prets_.begin(), fin);
    // What is left is less than one block: it moves to the front.
    prets_.erase(prets_.begin(), fin);
}

std::expected<std::optional<FluxAudio>, std::string> charger_wav(const std::vector<std::string>& chemins) {
    auto lecture = LectureFlux::ouvrir(chemins);
    if (!lecture) return std::unexpected(std::move(lecture.error()));
    if (lecture->frequence() == 0) return std::nullopt;
    FluxAudio flux{{}, lecture->frequence()};
    constexpr std::size_t par_lecture = 1 << 16;
    for (;;) {
        const auto avant = flux.echantillons.size();
        lecture->lire(flux.echantillons, par_lecture);
        // A short read means the stream is exhausted. A stream of exactly 131072 samples takes two
        // full reads and a third that adds none.
        if (flux.echantillons.size() - avant < par_lecture) return flux;
    }
}

}  // namespace tarvenn::suivi
