/*
 * Ties each call to numbered sound slots and turns slot changes into engine requests and sound
 * server actions. Call events and dials reserve slots in emplacements_, and sons_ prepares,
 * occupies, mutes and frees them. An outgoing call is placed between numerotation and
 * numerotation_finie, which must come in that order and as a pair, because events of outgoing
 * calls place nothing in between. veiller follows the loss and return of the sound server, and
 * jonction_ remembers the two calls in conference until either ends or the server is lost.
 */
#include "moteur/passerelle/conference_passerelle.h"

#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>

#include "moteur/passerelle/configuration_passerelle.h"

namespace tarvenn::moteur::passerelle {

namespace {
// Bounds the memory of ended calls, whose oldest ids are forgotten first.
constexpr std::size_t fermes_max = 256;
}

bool son_par_serveur(std::string_view configuration) {
    // What the rewriting gives for the sound server's default devices; a device named otherwise is opened
    // by the engine itself.
    const auto peripherique_serveur = fmt::format("{},{}", pilote_remplacement, peripherique_remplacement);
    bool lecture = false, capture = false;
    std::size_t debut = 0;
    while (debut < configuration.size()) {
        auto fin = configuration.find('\n', debut);
        if (fin == std::string_view::npos) fin = configuration.size();
        auto ligne = configuration.substr(debut, fin - debut);
        debut = fin + 1;
        // The key must be followed by a space or a tab, so "audio_player_x" does not match
        // "audio_player". The min covers a value made only of blanks, where the search gives npos,
        // and leaves it empty.
        auto valeur = [&](std::string_view cle) -> std::optional<std::string_view> {
            if (!ligne.starts_with(cle) || ligne.size() == cle.size() ||
                (ligne[cle.size()] != ' ' && ligne[cle.size()] != '\t'))
                return std::nullopt;
            auto v = ligne.substr(cle.size());
            v.remove_prefix(std::min(v.find_first_not_of(" \t"), v.size()));
            return v;
        };
        // A later line with the same key replaces the verdict of an earlier one, so the last line
        // decides.
        if (auto v = valeur("audio_player")) lecture = *v == peripherique_serveur;
        if (auto v = valeur("audio_source")) capture = *v == peripherique_serveur;
    }
    return lecture && capture;
}

ConferencePasserelle::ConferencePasserelle(std::shared_ptr<SonsAppels> sons)
    : sons_(std::move(sons)),
      emplacements_(premier()),
      // Never registered and never used to dial: with it current, "auplay"/"ausrc" move the default only.
      compte_repos_(fmt::format("sip:tarvenn-repos-{}@127.0.0.1", ::getpid())) {
    // The first slots exist before any call, so that no call waits for the sound server.
    if (sons_)
        for (int k : {premier(), premier() + 1})
            (void)sons_->preparer(k);
}

// Builds the requests that move the engine's default sound to slot k. Their order matters: the
// resting account must be current before "auplay" and "ausrc", and the dialling account is made
// current again at the end. The callbacks hold this, so the object must outlive the requests.
std::vector<RequeteLot> ConferencePasserelle::rotation(int k) {
    std::vector<RequeteLot> lot;
    if (!sons_) return lot;
    (void)sons_->preparer(k);
    // The resting account is requested once, with the first rotation; later ones only select it.
    if (!repos_cree_) {
        repos_cree_ = true;
        lot.push_back({"uanew", fmt::format("<{}>;regint=0", compte_repos_)});
    }
    lot.push_back({"uafind", compte_repos_});
    lot.push_back({"auplay", "alsa,pulse:" + sons_->lecture(k), [this, k](bool ok) {
                       if (ok) emplacements_.sortie_lue(k);
                   }});
    lot.push_back({"ausrc", "alsa,pulse:" + sons_->capture(k), [this, k](bool ok) {
                       if (ok) emplacements_.entree_lue(k);
                       // Called whether or not "ausrc" succeeded, since a rotation left open would
                       // keep numerotation from starting another.
                       emplacements_.rotation_finie();
                   }});
    if (compte_) lot.push_back({"uafind", *compte_});
    return lot;
}

void ConferencePasserelle::occuper(const std::string& appel) {
    if (!sons_) return;
    // The pair holds the output slot first and the input slot second; when they are the same slot
    // it is occupied once.
    auto prise = emplacements_.prise(appel);
    if (!prise) return;
    (void)sons_->occuper(prise->first);
    if (prise->second != prise->first) (void)sons_->occuper(prise->second);
}

std::optional<int> ConferencePasserelle::evenement(const std::string& appel, const std::string& type,
                                                   const std::string& direction) {
    if (!sons_) return std::nullopt;
    if (type == "CALL_CLOSED") {
        if (jonction_ && (jonction_->appel_a == appel || jonction_->appel_b == appel)) jonction_.reset();
        // During a dial, the close of an unknown call may be that of the call being dialled. Its
        // id is kept so that numerotation_finie does not give a slot to a call that has already
        // ended.
        if (numerotation_ && !emplacements_.connu(appel)) fermes_pendant_numerotation_.insert(appel);
        for (int k : emplacements_.fin_appel(appel))
            sons_->liberer(k);
        fermes_.insert(appel);
        ordre_fermes_.push_back(appel);
        if (ordre_fermes_.size() > fermes_max) {
            fermes_.erase(ordre_fermes_.front());
            ordre_fermes_.pop_front();
        }
        return std::nullopt;
    }
    // A late event of an ended call is no new call.
    if (emplacements_.connu(appel) || fermes_.contains(appel)) return std::nullopt;
    // The call being dialled is placed by the dial itself.
    if (numerotation_ && direction == "outgoing") return std::nullopt;
    auto rotation = emplacements_.nouvel_appel(appel);
    occuper(appel);
    return rotation;
}

ConferencePasserelle::Numerotation ConferencePasserelle::numerotation(const std::string& compte) {
    // Stored before the rotation is built, because its last request selects this account for the
    // dial. It is kept even without sound slots.
    compte_ = compte;
    Numerotation n;
    if (!sons_) return n;
    numerotation_ = true;
    fermes_pendant_numerotation_.clear();
    // The slot is read before a new rotation is asked for and travels in the result, so that
    // numerotation_finie can give it to the call once its id is known.
    n.emplacement = emplacements_.defaut();
    if (!emplacements_.rotation_en_cours()) {
        n.rotation = rotation(emplacements_.demander_rotation());
    }
    return n;
}

void ConferencePasserelle::numerotation_finie(const std::optional<std::string>& appel,
                                              const Numerotation& numerotation) {
    if (!sons_) return;
    numerotation_ = false;
    // No id means that there is no call to place. A call closed during the dial is skipped too, as
    // its closing event has passed and would not free the slot.
    if (appel && !fermes_pendant_numerotation_.contains(*appel)) {
        emplacements_.attribuer(*appel, numerotation.emplacement);
        occuper(*appel);
    }
    fermes_pendant_numerotation_.clear();
}

// Reports each change once: perdu on the first look that finds the server gone, then inchange
// until retablir succeeds, then retabli. While the server is there, each look also follows its
// default devices.
ConferencePasserelle::EtatServeur ConferencePasserelle::veiller() {
    if (!sons_) return EtatServeur::inchange;
    if (!serveur_perdu_) {
        if (!sons_->perdu()) {
            (void)sons_->suivre_defauts();
            return EtatServeur::inchange;
        }
        serveur_perdu_ = true;
        jonction_.reset();
        return EtatServeur::perdu;
    }
    if (!sons_->retablir()) return EtatServeur::inchange;
    serveur_perdu_ = false;
    // As at the start, and the slot the engine's default is on.
    for (int k : {premier(), premier() + 1, emplacements_.defaut()})
        (void)sons_->preparer(k);
    // A call that kept ringing through the loss opens its sound on its slot once answered.
    for (const auto& appel : emplacements_.appels())
        occuper(appel);
    return EtatServeur::retabli;
}

ResultatCommande ConferencePasserelle::joindre() {
    auto jonction = emplacements_.pour_conference();
    if (!jonction) return std::unexpected(jonction.error());
    auto joint = sons_->joindre(jonction->a, jonction->b);
    if (!joint) return std::unexpected(joint.error());
    // Remembered only once the sound is joined, so a failed attempt leaves the earlier state as it
    // was. Success is an empty text.
    jonction_ = *jonction;
    return std::string();
}

std::optional<std::string> ConferencePasserelle::partenaire(const std::string& appel) const {
    if (!jonction_) return std::nullopt;
    if (jonction_->appel_a == appel) return jonction_->appel_b;
    if (jonction_->appel_b == appel) return jonction_->appel_a;
    return std::nullopt;
}

std::vector<std::string> ConferencePasserelle::appels_du_micro(const std::string& appel) const {
    std::vector<std::string> appels = {appel};
    if (auto autre = partenaire(appel)) appels.push_back(std::move(*autre));
    return appels;
}

ResultatCommande ConferencePasserelle::taire_micro(const std::string& appel, bool muet) {
    // Two calls in conference are muted together. The set keeps a shared input slot from being
    // handled twice, and a call without a slot is passed over as long as the other has one.
    std::set<int> places;
    for (const auto& a : appels_du_micro(appel))
        if (auto prise = emplacements_.prise(a)) places.insert(prise->second);
    if (places.empty()) return std::unexpected(fmt::format("appel sans son connu : {}", appel));
    for (int k : places)
        if (auto r = sons_->taire_micro(k, muet); !r) return std::unexpected(r.error());
    return std::string(muet ? "call muted" : "call un-muted");
}

// Acts on this call's own input slot without looking up its conference partner, and does nothing
// for a call that has no slot.
void ConferencePasserelle::taire_micro_appel(const std::string& appel, bool muet) {
    if (!sons_) return;
    if (auto prise = emplacements_.prise(appel)) (void)sons_->taire_micro(prise->second, muet);
}

void ConferencePasserelle::taire_sortie(const std::string& appel, bool muet) {
    if (!sons_) return;
    if (auto prise = emplacements_.prise(appel)) (void)sons_->taire_sortie(prise->first, muet);
}

ResultatCommande ConferencePasserelle::choisir_peripherique(bool haut_parleur, const std::string& params) {
    // Only the text after the first comma is the device: "alsa,casque" gives "casque". Without a
    // comma the name is empty and refused, as is a name holding a blank, a line break or "=".
    const auto virgule = params.find(',');
    const std::string nom = virgule == std::string::npos ? std::string() : params.substr(virgule + 1);
    if (nom.empty() || nom.find_first_of(" \t\r\n=") != std::string::npos)
        return std::unexpected(fmt::format("périphérique audio invalide : {}", params));
    auto choisi = haut_parleur ? sons_->choisir_sortie(nom) : sons_->choisir_entree(nom);
    if (!choisi) return std::unexpected(choisi.error());
    return std::string();
}

}  // namespace tarvenn::moteur::passerelle
