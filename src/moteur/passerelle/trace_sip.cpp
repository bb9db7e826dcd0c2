/*
 * Turns the engine's raw trace output, fed in pieces of any size, into the state of its SIP
 * dialogs. Bytes gather in a buffer that is cut into framed messages and the text between them;
 * the text yields the addresses of calls being placed, the messages update a table of dialogs
 * keyed by Call-ID. Text is read before the message that follows it, because a new INVITE counts
 * as the engine's own when its address was announced earlier. Re-INVITEs and answered BYEs also go
 * to a bounded queue of observations. The free functions read the audio direction in an SDP body
 * and build a Refer-To value from a dialog's tags.
 */
#include "moteur/passerelle/trace_sip.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "commun/texte.h"

namespace tarvenn::moteur::passerelle {

namespace {

// The engine frames each traced message between a coloured "#" line and a colour reset.
constexpr std::string_view debut_message = "\x1b[36;1m#\n";
constexpr std::string_view fin_message = "\x1b[;m";
// A message never gets this long; beyond it, the bytes are dropped up to the next frame.
constexpr std::size_t reste_max = 256 * 1024;
constexpr std::size_t dialogues_max = 512;
constexpr std::size_t annonces_max = 8;
constexpr std::string_view annonce_appel = "call: connecting to '";

// The carriage return is stripped at the end alone: lines are cut at the newline, which leaves the
// "\r" of SIP's line ends there.
std::string_view sans_blancs(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
        t.remove_suffix(1);
    return t;
}

// The value of `;tag=` in a From or To header value, after its address.
std::string tag_de(std::string_view valeur) {
    // Cut up to the last '>' so that a ";tag=" inside the bracketed address is not taken for the
    // header's own. Without brackets the whole value is searched.
    if (auto fermant = valeur.rfind('>'); fermant != std::string_view::npos) valeur.remove_prefix(fermant);
    // The lowered copy serves to find the parameter; the tag is cut from the original at the same
    // offsets and keeps its case, since tags are compared exactly. "<sip:a@b>;Tag=Xy9;p=1" gives
    // "Xy9".
    const auto bas = commun::minuscules_ascii(valeur);
    auto pos = bas.find(";tag=");
    if (pos == std::string::npos) return {};
    auto debut = pos + 5;
    auto fin = valeur.find_first_of("; \t\r", debut);
    return std::string(valeur.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
}

}  // namespace

void TraceSip::ajouter(std::string_view octets) {
    reste_.append(octets);
    while (true) {
        auto debut = reste_.find(debut_message);
        if (debut == std::string::npos) {
            // Keep only what may be the start of a frame marker or of a line not read yet.
            auto garde = reste_.rfind('\n');
            // A start marker ends with a newline, so a marker cut short always lies after the last
            // newline. Keeping that tail also keeps whole an announcement line split between two
            // calls.
            garde = garde == std::string::npos ? 0 : garde + 1;
            lire_texte(std::string_view(reste_).substr(0, garde));
            reste_.erase(0, garde);
            if (reste_.size() > reste_max) reste_.clear();
            return;
        }
        lire_texte(std::string_view(reste_).substr(0, debut));
        auto fin = reste_.find(fin_message, debut + debut_message.size());
        if (fin == std::string::npos) {
            // The text before the frame has been read already; left in place, it would be read
            // again at the next call and its announcements counted twice.
            reste_.erase(0, debut);
            // Without its marker, the oversized message is taken as plain text at the next call,
            // and reading resumes at the next frame.
            if (reste_.size() > reste_max) reste_.erase(0, debut_message.size());
            return;
        }
        traiter_message(std::string_view(reste_).substr(debut + debut_message.size(),
                                                        fin - debut - debut_message.size()));
        // Erased after the message is handled, as the view passed to it points into this buffer.
        reste_.erase(0, fin + fin_message.size());
    }
}

// The engine's own lines between traced messages: it announces each call it places, with the address its
// INVITE goes to.
void TraceSip::lire_texte(std::string_view texte) {
    for (auto pos = texte.find(annonce_appel); pos != std::string_view::npos;
         pos = texte.find(annonce_appel, pos)) {
        pos += annonce_appel.size();
        const auto fin = texte.find('\'', pos);
        if (fin == std::string_view::npos) return;
        annonces_.emplace_back(texte.substr(pos, fin - pos));
        // An announcement whose INVITE is not seen would otherwise stay for good; the ninth pushes
        // out the oldest.
        if (annonces_.size() > annonces_max) annonces_.pop_front();
    }
}

// Gives the dialog of this Call-ID, created when new. The 513th pushes out the one first seen
// longest ago: later messages do not refresh a dialog's place. Each id added to the table must
// also enter the order list, or it would not be evicted.
DialogueSip& TraceSip::entree(const std::string& call_id) {
    auto it = dialogues_.find(call_id);
    if (it != dialogues_.end()) return it->second;
    ordre_.push_back(call_id);
    if (ordre_.size() > dialogues_max) {
        dialogues_.erase(ordre_.front());
        ordre_.pop_front();
    }
    return dialogues_[call_id];
}

void TraceSip::traiter_message(std::string_view message) {
    // First line: "UDP 127.0.0.1:5060 -> 127.0.0.1:5070"; then the SIP start line and the headers.
    std::vector<std::string_view> lignes;
    std::string_view corps;
    for (std::size_t pos = 0; pos < message.size();) {
        auto fin = message.find('\n', pos);
        if (fin == std::string_view::npos) fin = message.size();
        auto ligne = sans_blancs(message.substr(pos, fin - pos));
        // A blank line ends the headers once the address line and the start line are held; the
        // body is what follows it.
        if (ligne.empty() && lignes.size() >= 2) {  // end of the headers
            if (fin < message.size()) corps = message.substr(fin + 1);
            break;
        }
        lignes.push_back(ligne);
        pos = fin + 1;
    }
    if (lignes.size() < 3) return;
    const auto depart = lignes[1];
    const bool reponse = depart.starts_with("SIP/2.0 ");
    int code = 0;
    // "SIP/2.0 200 OK" has its code at offsets 8 to 10: 2, 20, 200. A character that is no digit
    // makes the result negative, and a line too short leaves 0, so both fail every range test
    // below.
    if (reponse && depart.size() >= 11)
        for (char c : depart.substr(8, 3))
            code = std::isdigit(static_cast<unsigned char>(c)) ? code * 10 + (c - '0') : -10000;
    // `from` and `to` receive the tags, not the addresses: an empty `to` means that the message
    // has no To tag.
    std::string call_id, from, to, methode_cseq;
    uint32_t numero_cseq = 0;
    // Empty until a Supported header is met, which differs from a header without "replaces".
    std::optional<bool> remplacement;
    for (std::size_t i = 2; i < lignes.size(); ++i) {
        auto deux_points = lignes[i].find(':');
        if (deux_points == std::string_view::npos) continue;
        const auto nom = commun::minuscules_ascii(sans_blancs(lignes[i].substr(0, deux_points)));
        const auto valeur = sans_blancs(lignes[i].substr(deux_points + 1));
        if (nom == "call-id" || nom == "i")
            call_id = valeur;
        else if (nom == "from" || nom == "f")
            from = tag_de(valeur);
        else if (nom == "to" || nom == "t")
            to = tag_de(valeur);
        else if (nom == "supported" || nom == "k") {
            const auto bas = commun::minuscules_ascii(valeur);
            // Several Supported headers add up: a "replaces" found in an earlier one is kept.
            bool trouve = remplacement.value_or(false);
            for (std::size_t pos = 0; pos <= bas.size();) {
                auto fin = bas.find(',', pos);
                if (fin == std::string::npos) fin = bas.size();
                if (sans_blancs(std::string_view(bas).substr(pos, fin - pos)) == "replaces") trouve = true;
                pos = fin + 1;
            }
            remplacement = trouve;
        } else if (nom == "cseq") {
            auto espace = valeur.find(' ');
            if (espace != std::string_view::npos) methode_cseq = sans_blancs(valeur.substr(espace + 1));
            for (char c : valeur.substr(0, espace)) {
                // The bound keeps the number within 32 bits: at most 400,000,000 is multiplied,
                // giving 4,000,000,009 at the largest.
                if (!std::isdigit(static_cast<unsigned char>(c)) || numero_cseq > 400'000'000) break;
                numero_cseq = numero_cseq * 10 + static_cast<uint32_t>(c - '0');
            }
        }
    }
    if (call_id.empty()) return;
    if (methode_cseq == "BYE") {
        // The engine's side of the dialog sent the BYE when its From carries the engine's tag.
        auto it = dialogues_.find(call_id);
        // The end is reported at the final answer to the BYE, not at its request. An answer
        // repeats the request's From, so the tag still tells who hung up.
        if (!reponse || code < 200 || it == dialogues_.end()) return;
        observer({ObservationSip::Genre::fin_dialogue, call_id, SensMedia::envoi_reception,
                  it->second.envoye_par_le_moteur(from)});
        return;
    }
    // An answer does not name its method in its start line, hence the test on CSeq, which requests
    // and answers both carry.
    if (methode_cseq != "INVITE") return;
    if (!reponse) {
        if (!depart.starts_with("INVITE ")) return;
        // A To tag means that the dialog exists already; a first INVITE has none.
        if (!to.empty()) {
            // A re-INVITE: who offers what.
            auto it = dialogues_.find(call_id);
            if (it == dialogues_.end()) return;
            auto& d = it->second;
            d.invite_en_cours = true;
            const bool du_moteur = d.envoye_par_le_moteur(from);
            // A repeat with the same number keeps the answer already noted. A higher one, such as
            // 4 sent again with credentials after 3 got a 401, clears it.
            if (du_moteur && numero_cseq > d.reinvite_moteur) {
                d.reinvite_moteur = numero_cseq;
                d.reponse_reinvite_moteur.reset();
            }
            if (auto sens = sens_audio_sdp(corps); sens && !d.tags.local.empty())
                observer({du_moteur ? ObservationSip::Genre::reinvite_envoye : ObservationSip::Genre::reinvite_recu,
                          call_id, *sens, false});
            return;
        }
        // Looked up before entree() creates the entry. A repeated first INVITE must not use up a
        // second announcement or count the call twice.
        const bool nouveau = !dialogues_.contains(call_id);
        auto& d = entree(call_id);
        if (nouveau) {
            // "INVITE <address> SIP/2.0": the engine's own INVITE goes to an address it announced; a call
            // received is addressed to the engine's contact.
            auto adresse = depart.substr(std::string_view("INVITE ").size());
            adresse = adresse.substr(0, adresse.find(' '));
            if (auto annonce = std::ranges::find(annonces_, adresse); annonce != annonces_.end()) {
                // One announcement serves one call: two calls to the same address need two.
                annonces_.erase(annonce);
                ++appels_composes_;
                dernier_appel_compose_ = call_id;
                d.compose = true;
            } else {
                d.remplacement_distant = remplacement.value_or(false);
            }
        }
        if (d.tag_appelant().empty()) d.tag_appelant() = from;
        d.invite_en_cours = true;
        return;
    }
    auto it = dialogues_.find(call_id);
    if (it == dialogues_.end()) return;
    auto& d = it->second;
    // An answer to the first INVITE (its From is the caller's tag) gives the called side's tag.
    const bool du_premier_sens = !d.tag_appelant().empty() && from == d.tag_appelant();
    // For a call the engine placed, the other party's support for "replaces" is learnt from its
    // 2xx answer; for a received call, it came with the INVITE.
    if (code >= 200 && code < 300 && du_premier_sens && d.compose && !d.remplacement_distant)
        d.remplacement_distant = remplacement.value_or(false);
    // A 100 is left out because it sets up no dialog, and so are failures, whose To tag belongs to
    // none.
    if (d.tag_appele().empty() && !to.empty() && du_premier_sens && code >= 101 && code < 300)
        d.tag_appele() = to;
    if (code >= 200) d.invite_en_cours = false;
    // Each side numbers its own requests, so an equal CSeq is not enough: the From tag must be the
    // engine's too. The first final answer is kept, as "488 Not Acceptable Here" without the
    // version.
    if (code >= 200 && d.reinvite_moteur != 0 && numero_cseq == d.reinvite_moteur &&
        d.envoye_par_le_moteur(from) && !d.reponse_reinvite_moteur)
        d.reponse_reinvite_moteur = std::string(depart.substr(8));
}

// When nobody takes the observations, the oldest go first.
void TraceSip::observer(ObservationSip observation) {
    observations_.push_back(std::move(observation));
    if (observations_.size() > observations_max) observations_.pop_front();
}

// The direction offered for the first audio stream, from the point of view of the body's sender;
// none without an audio stream. The stream's own attribute wins over the session's, and without
// either it is sendrecv: a session "a=sendonly" with "a=recvonly" under the audio gives recvonly.
std::optional<SensMedia> sens_audio_sdp(std::string_view corps) {
    std::optional<SensMedia> session, audio;
    bool dans_un_media = false, dans_audio = false, audio_vu = false, tenu_a_l_ancienne = false;
    for (std::size_t pos = 0; pos < corps.size();) {
        auto fin = corps.find('\n', pos);
        if (fin == std::string_view::npos) fin = corps.size();
        const auto ligne = sans_blancs(corps.substr(pos, fin - pos));
        pos = fin + 1;
        if (ligne.starts_with("m=")) {
            if (audio_vu) break;  // only the first audio stream counts
            dans_un_media = true;
            dans_audio = ligne.starts_with("m=audio ");
            audio_vu = dans_audio;
            continue;
        }
        // Skips the lines of a stream placed before the audio, such as a video, whose direction
        // would otherwise be taken for the session's.
        if (dans_un_media && !dans_audio) continue;
        if (ligne.starts_with("c=") && ligne.ends_with(" 0.0.0.0")) tenu_a_l_ancienne = true;
        std::optional<SensMedia> sens;
        if (ligne == "a=sendrecv")
            sens = SensMedia::envoi_reception;
        else if (ligne == "a=sendonly")
            sens = SensMedia::envoi_seul;
        else if (ligne == "a=recvonly")
            sens = SensMedia::reception_seule;
        else if (ligne == "a=inactive")
            sens = SensMedia::inactif;
        if (sens) (dans_audio ? audio : session) = sens;
    }
    if (!audio_vu) return std::nullopt;
    auto sens = audio.value_or(session.value_or(SensMedia::envoi_reception));
    if (tenu_a_l_ancienne && sens == SensMedia::envoi_reception) sens = SensMedia::envoi_seul;
    return sens;
}

// The pointer does not outlive the dialog's eviction, which a later ajouter() may cause.
const DialogueSip* TraceSip::dialogue(std::string_view call_id) const {
    auto it = dialogues_.find(call_id);
    return it == dialogues_.end() ? nullptr : &it->second;
}

// None until both sides' tags are known, so a call not answered yet may give nothing.
std::optional<TagsDialogue> TraceSip::tags(std::string_view call_id) const {
    const auto* d = dialogue(call_id);
    if (!d || d->tags.local.empty() || d->tags.distant.empty()) return std::nullopt;
    return d->tags;
}

// Builds the address for a transfer that replaces an existing dialog. Brackets, parameters after
// '?' and what follows '>' are dropped from the target: "<sip:b@h?x=1>" becomes "sip:b@h".
std::string refer_to_remplacement(std::string_view cible, std::string_view call_id, const TagsDialogue& tags) {
    if (cible.starts_with('<')) cible.remove_prefix(1);
    cible = cible.substr(0, cible.find_first_of("?>"));
    // The tags are named as the party receiving the replacing INVITE sees them: to-tag is its own,
    // thus the distant one here.
    const std::string valeur =
        std::string(call_id) + ";to-tag=" + tags.distant + ";from-tag=" + tags.local;
    std::string echappee;
    constexpr std::string_view permis = "-_.!~*'()[]/:+$";
    constexpr char hex[] = "0123456789ABCDEF";
    // The value sits inside a URI, where a bare ';' or '=' would be read as syntax: ';' (0x3B)
    // becomes "%3B" and '=' "%3D".
    for (unsigned char c : valeur) {
        if (std::isalnum(c) || permis.find(static_cast<char>(c)) != std::string_view::npos) {
            echappee.push_back(static_cast<char>(c));
        } else {
            echappee.push_back('%');
            echappee.push_back(hex[c >> 4]);
            echappee.push_back(hex[c & 15]);
        }
    }
    return "<" + std::string(cible) + "?Replaces=" + echappee + ">";
}

}  // namespace tarvenn::moteur::passerelle
