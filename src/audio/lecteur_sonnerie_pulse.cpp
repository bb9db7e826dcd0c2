/*
 * Plays a WAV in a loop on the sound server, with one connection and one stream per ring.
 * jouer_sonnerie drops the previous playback, parses the bytes and calls ouvrir, which finds the
 * output, connects the stream and fills its first buffer. From then on the server's write requests
 * reach sur_demande on the loop thread, and fournir answers them from the samples. A mutex guards
 * the current playback between callers, while the loop's lock guards the stream against the
 * callbacks. Destroying the Lecture is what stops the sound.
 */
#include "audio/lecteur_sonnerie_pulse.h"

#include "audio/connexion_pulse.h"
#include "audio/peripheriques.h"
#include "audio/wav.h"
#include "commun/texte.h"
#include "journal/journal.h"

#include <fmt/format.h>

#include <atomic>
#include <vector>

namespace tarvenn::audio {

// One running playback: the samples, the connection and the stream that reads them. Callbacks hold
// a raw pointer to it, so it stays at one heap address and is passed around by unique_ptr.
struct LecteurSonneriePulse::Lecture {
    // Declared first, freed last: the server may read these bytes until the connection is gone.
    std::vector<std::uint8_t> echantillons;
    // Offset in bytes of the next sample to send, kept between requests so that the loop continues
    // where the last write ended.
    std::size_t position = 0;
    std::atomic<bool> arret{false};
    std::unique_ptr<ConnexionPulse> connexion;
    pa_stream* flux = nullptr;

    // Also runs for a playback that failed halfway, when the connection or the stream may still be
    // null. The callbacks are removed under the lock before the stream is closed, so none can run
    // on a dying object.
    ~Lecture() {
        if (connexion && flux != nullptr) {
            ConnexionPulse::Verrou verrou(*connexion);
            const FonctionsPulse& pa = connexion->pa();
            arret.store(true, std::memory_order_release);
            pa.stream_set_write_callback(flux, nullptr, nullptr);
            pa.stream_set_state_callback(flux, nullptr, nullptr);
            pa.stream_disconnect(flux);
            pa.stream_unref(flux);
            flux = nullptr;
        }
        // Outside the block above, because the lock guard refers to the connection and must be
        // released before the loop is stopped and freed.
        connexion.reset();
    }

    // Feeds `octets` bytes, going round the samples as many times as needed. The samples are handed to the
    // server in place (no copy): their release callback does nothing, they live as long as the playback.
    int fournir(std::size_t octets) {
        while (octets > 0) {
            // Stops at the end of the samples. With 1000 bytes, position 900 and 300 requested, it
            // sends 100, returns to 0, then sends 200 and leaves position at 200.
            const std::size_t morceau = std::min(octets, echantillons.size() - position);
            // The empty release callback matters: with a null one the library would make its own
            // copy of the data.
            const int r = connexion->pa().stream_write(
                flux, echantillons.data() + position, morceau, [](void*) {}, 0, PA_SEEK_RELATIVE);
            if (r < 0) return r;
            position = (position + morceau) % echantillons.size();
            octets -= morceau;
        }
        return 0;
    }
};

namespace {

constexpr const char* cible_journal = "tarvenn_phone_lib::sonnerie_native";

using Lecture = LecteurSonneriePulse::Lecture;

// Runs on the loop thread with the loop's lock held, so it uses the stream without locking.
void sur_demande(pa_stream*, std::size_t octets, void* donnees) {
    auto* l = static_cast<Lecture*>(donnees);
    if (l->arret.load(std::memory_order_acquire)) return;
    l->fournir(octets);
}

struct RechercheSortie {
    ConnexionPulse* connexion;
    std::string_view identifiant;
    std::optional<std::string> nom;
};

void sur_sortie(pa_context*, const pa_sink_info* info, int fin, void* donnees) {
    auto* r = static_cast<RechercheSortie*>(donnees);
    // Identifiers are compared because spaces were replaced in them, and the server's real name is
    // what gets kept. Sinks named "a b" and "a_b" share the identifier "a_b": the first one listed
    // wins.
    if (fin == 0 && info != nullptr && info->name != nullptr && !r->nom &&
        identifiant_peripherique(info->name) == r->identifiant)
        r->nom = info->name;
    ConnexionPulse::signaler(r->connexion);
}

// The text is chosen at run time, hence fmt::runtime; it needs a placeholder that accepts an
// integer.
std::string avec_code(const char* texte, int code) {
    return fmt::format(fmt::runtime(texte), code);
}

// Opens a playback of the samples on the named output, or on the default one.
std::expected<std::unique_ptr<Lecture>, std::string> ouvrir(const std::optional<std::string>& serveur,
                                                            const SonPcm& son,
                                                            std::optional<std::string_view> identifiant) {
    auto lecture = std::make_unique<Lecture>();
    auto connexion = ConnexionPulse::ouvrir(serveur, limite_serveur_son);
    if (!connexion) return std::unexpected(avec_code("file audio refusée ({})", connexion.error()));
    lecture->connexion = std::move(*connexion);
    ConnexionPulse& c = *lecture->connexion;
    const FonctionsPulse& pa = c.pa();
    // Declared after `lecture`, so a failed return releases the lock before the playback's
    // destructor takes it.
    ConnexionPulse::Verrou verrou(c);

    std::optional<std::string> sortie;
    if (identifiant) {
        RechercheSortie recherche{&c, *identifiant, std::nullopt};
        // The result is ignored on purpose of the next test: whether the request failed, timed out
        // or found nothing, `nom` stays empty unless a match was received.
        c.attendre_operation(pa.context_get_sink_info_list(c.contexte(), sur_sortie, &recherche),
                             limite_serveur_son);
        if (!recherche.nom) return std::unexpected(std::string("sortie « Sonnerie » débranchée"));
        sortie = std::move(recherche.nom);
    }

    const pa_sample_spec format{PA_SAMPLE_S16LE, son.frequence, 1};
    if (!pa.sample_spec_valid(&format))
        return std::unexpected(avec_code("file audio refusée ({})", PA_ERR_NOTSUPPORTED));
    lecture->flux = pa.stream_new(c.contexte(), "Sonnerie", &format, nullptr);
    if (lecture->flux == nullptr) return std::unexpected(avec_code("file audio refusée ({})", c.erreur()));
    pa.stream_set_state_callback(
        lecture->flux, [](pa_stream*, void* donnees) { ConnexionPulse::signaler(donnees); }, &c);
    if (pa.stream_connect_playback(lecture->flux, sortie ? sortie->c_str() : nullptr, nullptr,
                                   PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
        return std::unexpected(avec_code(
            sortie ? "sortie « Sonnerie » refusée ({})" : "sortie audio indisponible ({})", c.erreur()));
    pa_stream* flux = lecture->flux;
    // Ends on a failed stream as well as on a ready one. A timeout leaves no error in the context,
    // so it gets its own code below.
    const bool pret = c.attendre(
        [flux, &pa] {
            const auto etat = pa.stream_get_state(flux);
            return etat == PA_STREAM_READY || !PA_STREAM_IS_GOOD(etat);
        },
        limite_serveur_son);
    if (!pret || pa.stream_get_state(flux) != PA_STREAM_READY)
        return std::unexpected(
            avec_code("sortie audio indisponible ({})", pret ? c.erreur() : PA_ERR_TIMEOUT));

    lecture->echantillons.assign(son.echantillons.begin(), son.echantillons.end());
    // No write callback is set yet, so what the server has asked for so far is read and supplied
    // here by hand. The lock is held until the callback is in place, so no request is lost in
    // between.
    const std::size_t demande = pa.stream_writable_size(flux);
    if (demande == static_cast<std::size_t>(-1) || lecture->fournir(demande) < 0)
        return std::unexpected(avec_code("tampon audio refusé ({})", c.erreur()));
    pa.stream_set_write_callback(flux, sur_demande, lecture.get());
    return lecture;
}

}  // namespace

LecteurSonneriePulse::LecteurSonneriePulse(std::optional<std::string> serveur)
    : serveur_(std::move(serveur)) {}

// Defined here, where Lecture is a complete type, as the unique_ptr member needs it to delete the
// playback.
LecteurSonneriePulse::~LecteurSonneriePulse() {
    arreter_sonnerie();
}

std::expected<void, std::string> LecteurSonneriePulse::jouer_sonnerie(
    std::span<const std::uint8_t> wav, std::optional<std::string_view> sortie) {
    std::lock_guard garde(verrou_);
    // Done before the new sound is parsed, so an invalid WAV or a failed opening leaves silence
    // and not the old ring.
    lecture_.reset();
    auto son = analyser_wav(wav);
    if (!son) return std::unexpected(son.error());

    std::optional<std::string_view> identifiant;
    if (sortie) {
        const auto rogne = commun::rogner(*sortie);
        if (!rogne.empty()) identifiant = rogne;
    }
    auto lecture = ouvrir(serveur_, *son, identifiant);
    // Any failure with a chosen output gets one more attempt, on a new connection and the default
    // output. When no output was chosen, that attempt would only repeat the first, so the error is
    // returned.
    if (!lecture && identifiant) {
        journal(cible_journal)
            ->warn("sonnerie vidéo : sortie « Sonnerie » indisponible ({}), sortie par défaut",
                   lecture.error());
        lecture = ouvrir(serveur_, *son, std::nullopt);
    }
    if (!lecture) return std::unexpected(lecture.error());
    lecture_ = std::move(*lecture);
    return {};
}

void LecteurSonneriePulse::arreter_sonnerie() {
    // jouer_sonnerie holds this mutex while it opens, so a stop that arrives meanwhile waits, then
    // closes the new playback.
    std::lock_guard garde(verrou_);
    lecture_.reset();
}

}  // namespace tarvenn::audio
