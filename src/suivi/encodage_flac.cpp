// libFLAC's stream encoder writing to a SortieFlac through write, seek and tell callbacks.
#include "suivi/encodage_flac.h"

#include "suivi/bibliotheque_flac.h"

#include <algorithm>

namespace tarvenn::suivi {

// Shared by the encoder's calls and its callbacks: writes and seeks both move position, while only
// appended writes raise fin, so position stays at or below fin as long as the callbacks succeed.
struct EncodeurFlac::Etat {
    const FonctionsFlac* flac = nullptr;
    FLAC__StreamEncoder* encodeur = nullptr;
    SortieFlac* sortie = nullptr;
    std::uint64_t position = 0;  // where the encoder writes next
    std::uint64_t fin = 0;       // bytes handed to the output
    // One block per channel, widened to 32 bits because libFLAC takes FLAC__int32 samples whatever
    // the bit depth.
    std::vector<FLAC__int32> gauche, droite;

    // The encoder goes while the fields are still alive, since deleting it can call the write
    // callback on this object. It is null when its creation failed.
    ~Etat() {
        if (encodeur) flac->supprimer(encodeur);
    }
};

namespace {

using EtatEncodeur = EncodeurFlac::Etat;

// Appends at the end, or rewrites bytes already given (the header, at the end): the output is never asked to
// grow by a gap or to hold a copy of its own.
FLAC__StreamEncoderWriteStatus ecrire_flac(const FLAC__StreamEncoder*, const FLAC__byte tampon[],
                                           size_t taille, uint32_t, uint32_t, void* donnees) {
    auto& e = *static_cast<EtatEncodeur*>(donnees);
    const std::span<const std::uint8_t> octets(tampon, taille);
    bool ok = false;
    if (!e.sortie) {
        // Deleting an encoder left halfway finishes it: those last writes go nowhere.
    } else if (e.position == e.fin) {
        ok = e.sortie->ajouter(octets);
        e.fin += taille;
    } else if (e.position <= e.fin && taille <= e.fin - e.position) {
        // The whole rewrite must fit in bytes already given. With fin = 1000, 16 bytes at 26 pass
        // (16 <= 974), but 20 bytes at 990 would cross the end (20 > 10) and fail. Subtracting
        // from fin, after checking position, can't wrap around.
        ok = e.sortie->reecrire(e.position, octets);
    }
    e.position += taille;
    return ok ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus chercher_flac(const FLAC__StreamEncoder*, FLAC__uint64 position,
                                            void* donnees) {
    auto& e = *static_cast<EtatEncodeur*>(donnees);
    // Seeking to fin itself is allowed: the next write then appends.
    if (position > e.fin) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    e.position = position;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

// libFLAC notes through this where its metadata starts, to seek back there when it finishes.
FLAC__StreamEncoderTellStatus position_flac(const FLAC__StreamEncoder*, FLAC__uint64* position,
                                            void* donnees) {
    *position = static_cast<EtatEncodeur*>(donnees)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

std::string texte_etat_flac(const EtatEncodeur& etat) {
    return std::string("encodeur FLAC : ") + etat.flac->resolved_state_string(etat.encodeur);
}

// Does no bounds check of its own: reecrire relies on ecrire_flac having checked that the range
// lies within the bytes already appended.
class SortieMemoire final : public SortieFlac {
  public:
    bool ajouter(std::span<const std::uint8_t> o) override {
        octets.insert(octets.end(), o.begin(), o.end());
        return true;
    }
    bool reecrire(std::uint64_t position, std::span<const std::uint8_t> o) override {
        std::copy(o.begin(), o.end(), octets.begin() + static_cast<std::ptrdiff_t>(position));
        return true;
    }
    std::vector<std::uint8_t> octets;
};

}  // namespace

EncodeurFlac::EncodeurFlac(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
EncodeurFlac::EncodeurFlac(EncodeurFlac&&) noexcept = default;
// Runs before etat_ is destroyed, so that an encoder deleted unfinished finds a null sortie in
// ecrire_flac and leaves the output alone. etat_ is null in a moved-from object.
EncodeurFlac::~EncodeurFlac() {
    if (etat_) etat_->sortie = nullptr;
}

std::expected<EncodeurFlac, std::string> EncodeurFlac::ouvrir(std::uint32_t frequence, SortieFlac& sortie) {
    const auto& flac = fonctions_flac();
    if (!flac) return std::unexpected("encodeur FLAC indisponible : " + flac.error());
    auto etat = std::make_unique<Etat>();
    etat->flac = &*flac;
    etat->sortie = &sortie;
    etat->encodeur = flac->nouveau();
    if (!etat->encodeur) return std::unexpected(std::string("encodeur FLAC indisponible"));
    auto* e = etat->encodeur;
    // The settings come before init_stream, as libFLAC refuses them on an initialised encoder.
    const bool ok = flac->set_channels(e, 2) && flac->set_bits_per_sample(e, 16) &&
                    flac->set_sample_rate(e, frequence) && flac->set_blocksize(e, taille_bloc_flac);
    if (!ok) return std::unexpected(texte_etat_flac(*etat));
    // The header can be written during this very call, so sortie must already be set in etat.
    if (flac->init_stream(e, ecrire_flac, chercher_flac, position_flac, nullptr, etat.get()) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return std::unexpected(texte_etat_flac(*etat));
    etat->gauche.resize(taille_bloc_flac);
    etat->droite.resize(taille_bloc_flac);
    return EncodeurFlac(std::move(etat));
}

// Goes only as far as the shorter channel. 10000 frames are passed as 4096, 4096 and 1808; libFLAC
// gathers samples into blocks itself, so calls needn't end on a block boundary.
std::expected<void, std::string> EncodeurFlac::ajouter(std::span<const std::int16_t> gauche,
                                                       std::span<const std::int16_t> droite) {
    auto& e = *etat_;
    const std::size_t trames = std::min(gauche.size(), droite.size());
    for (std::size_t debut = 0; debut < trames; debut += taille_bloc_flac) {
        const std::size_t n = std::min<std::size_t>(taille_bloc_flac, trames - debut);
        std::copy_n(gauche.begin() + static_cast<std::ptrdiff_t>(debut), n, e.gauche.begin());
        std::copy_n(droite.begin() + static_cast<std::ptrdiff_t>(debut), n, e.droite.begin());
        const FLAC__int32* const canaux[] = {e.gauche.data(), e.droite.data()};
        if (!e.flac->process(e.encodeur, canaux, static_cast<uint32_t>(n)))
            return std::unexpected(texte_etat_flac(e));
    }
    return {};
}

// Finishing returns the encoder to its uninitialised state: no ajouter may follow.
std::expected<void, std::string> EncodeurFlac::terminer() {
    if (!etat_->flac->finish(etat_->encodeur)) return std::unexpected(texte_etat_flac(*etat_));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> encoder_flac_stereo(
    std::span<const std::int16_t> gauche, std::span<const std::int16_t> droite, std::uint32_t frequence) {
    // Declared before the encoder, so destroyed after it: the encoder keeps a pointer to it.
    SortieMemoire memoire;
    auto encodeur = EncodeurFlac::ouvrir(frequence, memoire);
    if (!encodeur) return std::unexpected(std::move(encodeur.error()));
    const std::size_t trames = std::max(gauche.size(), droite.size());
    std::vector<std::int16_t> g(taille_bloc_flac), d(taille_bloc_flac);
    for (std::size_t debut = 0; debut < trames; debut += taille_bloc_flac) {
        const std::size_t n = std::min<std::size_t>(taille_bloc_flac, trames - debut);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = debut + k;
            // With 5000 samples on the left and 3000 on the right, trames is 5000: blocks of 4096
            // and 904 frames, the right one zero from frame 3000 on. Equal lengths matter because
            // ajouter would drop the excess.
            g[k] = i < gauche.size() ? gauche[i] : 0;
            d[k] = i < droite.size() ? droite[i] : 0;
        }
        if (auto r = encodeur->ajouter(std::span(g).first(n), std::span(d).first(n)); !r)
            return std::unexpected(std::move(r.error()));
    }
    // Must precede taking the bytes, since the header is rewritten here.
    if (auto r = encodeur->terminer(); !r) return std::unexpected(std::move(r.error()));
    return std::move(memoire.octets);
}

}  // namespace tarvenn::suivi
