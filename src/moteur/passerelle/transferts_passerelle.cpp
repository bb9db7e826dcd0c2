/*
 * Pairs a held call with the consultation call dialled from it, and builds the Refer-To that
 * replaces that consultation. A pair forms in three steps that must come in order: attente records
 * the held call, numerotation turns it into an awaited consultation, and evenement binds that to
 * the next new outgoing call. remplacement then reads the pairs together with the SIP trace, while
 * CALL_CLOSED events undo whatever involved the closed call.
 */
#include "moteur/passerelle/transferts_passerelle.h"

#include <nlohmann/json.hpp>

#include "commun/json_membres.h"
#include "commun/texte.h"

namespace tarvenn::moteur::passerelle {

namespace {

constexpr std::size_t appels_max = 256;

}  // namespace

// "<sip:201@pbx>" loses its "<", then everything up to the first ":", and is cut at "@", giving
// "201". "sip:pbx" has no "@" and gives an empty string, which remplacement treats as no match.
std::string utilisateur_uri(std::string_view uri) {
    if (uri.starts_with('<')) uri.remove_prefix(1);
    auto deux_points = uri.find(':');
    if (deux_points == std::string_view::npos) return {};
    uri.remove_prefix(deux_points + 1);
    auto arobase = uri.find('@');
    if (arobase == std::string_view::npos) return {};
    return commun::minuscules_ascii(uri.substr(0, arobase));
}

void TransfertsPasserelle::evenement(const nlohmann::json& objet) {
    const auto type = commun::texte_membre(objet, "type");
    const auto appel = commun::texte_membre(objet, "id");
    if (appel.empty()) return;
    if (type == "CALL_CLOSED") {
        // The closed call may be a consultation, the held call or the origin of a pair, so each
        // role is cleared; a leftover would tie a later dial or transfer to a call that is gone.
        appels_.erase(appel);
        consultations_.erase(appel);
        if (en_attente_ == appel) en_attente_.reset();
        for (auto it = consultations_.begin(); it != consultations_.end();)
            it = it->second.origine == appel ? consultations_.erase(it) : std::next(it);
        if (attendue_ && attendue_->origine == appel) attendue_.reset();
        return;
    }
    const auto direction = commun::texte_membre(objet, "direction");
    if (direction.empty()) return;
    auto it = appels_.find(appel);
    if (it == appels_.end()) {
        ordre_.push_back(appel);
        // Bounds the table: the 257th id recorded pushes out the oldest. Closed calls keep their
        // place in ordre_, so this erase may find nothing.
        if (ordre_.size() > appels_max) {
            appels_.erase(ordre_.front());
            ordre_.pop_front();
        }
        it = appels_.emplace(appel, AppelVu{direction == "outgoing", false, {}}).first;
        // A new outgoing call while a consultation is awaited: it is that consultation.
        if (it->second.sortant && attendue_ && attendue_->origine != appel) {
            consultations_[appel] = std::move(*attendue_);
            // Moving from the optional leaves it engaged; without the reset the next outgoing call
            // would be paired too.
            attendue_.reset();
        }
    }
    if (auto distant = commun::texte_membre(objet, "peeruri"); !distant.empty()) it->second.distant = distant;
    if (type == "CALL_ESTABLISHED") it->second.etabli = true;
}

void TransfertsPasserelle::attente(const std::string& appel, bool actif) {
    // One held call is remembered: a later hold takes its place, and resuming some other call
    // leaves it alone.
    if (actif)
        en_attente_ = appel;
    else if (en_attente_ == appel)
        en_attente_.reset();
}

void TransfertsPasserelle::numerotation(const std::string& cible) {
    // The held call's id is copied, so resuming it before the new call is reported does not undo
    // the awaited pair.
    if (en_attente_) attendue_ = Consultation{*en_attente_, cible};
}

void TransfertsPasserelle::annuler() {
    attendue_.reset();
}

std::optional<std::string> TransfertsPasserelle::origine_de(std::string_view consultation) const {
    auto it = consultations_.find(consultation);
    if (it == consultations_.end()) return std::nullopt;
    return it->second.origine;
}

std::optional<TransfertsPasserelle::Remplacement> TransfertsPasserelle::remplacement(
    const std::string& origine, std::string_view cible, const TraceSip& trace) const {
    for (const auto& [id, consultation] : consultations_) {
        if (consultation.origine != origine) continue;
        auto appel = appels_.find(id);
        if (appel == appels_.end() || !appel->second.etabli) continue;
        const std::string_view adresse = cible.empty() ? std::string_view(consultation.cible) : cible;
        const auto utilisateur = utilisateur_uri(adresse);
        // Hosts are not compared: "sip:201@pbx" matches "sip:201@standard". An empty user is
        // refused first, else two addresses without one would match.
        if (utilisateur.empty() || utilisateur != utilisateur_uri(appel->second.distant)) continue;
        auto tags = trace.tags(id);
        if (!tags) continue;
        // An unknown answer (none) is not equal to false, so replacement is given up just when the
        // other side's list lacked it.
        if (trace.dialogue(id)->remplacement_distant == false) return Remplacement{};
        return Remplacement{refer_to_remplacement(adresse, id, *tags)};
    }
    return std::nullopt;
}

}  // namespace tarvenn::moteur::passerelle
