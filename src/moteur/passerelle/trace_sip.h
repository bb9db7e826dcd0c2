// What the engine 1.0 prints of its SIP traffic when started with "-s": the tags of each call's dialog, which
// that engine reports nowhere else, whether an INVITE transaction of the call is still open, and what the
// relay follows as it happens (the media direction each re-INVITE offers, and the end of each dialog), which
// that engine reports late or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvenn::moteur::passerelle {

// The tags of a call as the engine's side of the dialog sees them.
struct TagsDialogue {
    std::string local;
    std::string distant;
};

struct DialogueSip {
    // The engine placed the call: its tag is the first INVITE's From tag, else the To tag of its answer.
    bool compose = false;
    // The dialog's tags, each set once where it appears (empty until then).
    TagsDialogue tags;
    // An INVITE of the call (the first one or a re-INVITE, from either side) has no final answer yet.
    bool invite_en_cours = false;
    // Whether the other side lists "replaces" among its supported extensions (RFC 3891), as its first INVITE
    // or its answer to ours says; none until then.
    std::optional<bool> remplacement_distant;
    // The engine's last re-INVITE of the call: its CSeq number (0: none yet), and the status line of its
    // final answer ("488 Not Acceptable Here"), none until it came.
    uint32_t reinvite_moteur = 0;
    std::optional<std::string> reponse_reinvite_moteur;

    // The tag of the side that sent the first INVITE, which every answer of that transaction carries in
    // its From, and the other side's.
    const std::string& tag_appelant() const { return compose ? tags.local : tags.distant; }
    std::string& tag_appelant() { return compose ? tags.local : tags.distant; }
    std::string& tag_appele() { return compose ? tags.distant : tags.local; }
    // A request whose From carries `tag` was sent by the engine.
    bool envoye_par_le_moteur(std::string_view tag) const { return !tags.local.empty() && tag == tags.local; }
};

// The audio direction an SDP offer asks for, from the offerer's side.
enum class SensMedia { envoi_reception, envoi_seul, reception_seule, inactif };

// The offerer stops listening to the other side: a hold (RFC 3264 §8.4).
inline bool met_en_attente(SensMedia sens) {
    return sens == SensMedia::envoi_seul || sens == SensMedia::inactif;
}

// One thing seen on the wire that the relay acts on, in the order the engine printed it.
struct ObservationSip {
    enum class Genre {
        // A re-INVITE of an established dialog with an SDP offer: sent by the engine, or received.
        reinvite_envoye,
        reinvite_recu,
        // The final answer to a BYE passed: the dialog is over.
        fin_dialogue,
    };
    Genre genre;
    std::string appel;
    SensMedia sens = SensMedia::envoi_reception;
    // fin_dialogue: the engine sent the BYE.
    bool par_le_moteur = false;
};

class TraceSip {
  public:
    // Bytes of the engine's standard output, in order; anything that is not a traced SIP message is skipped.
    void ajouter(std::string_view octets);

    const DialogueSip* dialogue(std::string_view call_id) const;

    // How many calls the engine has placed so far, and the Call-ID of the last one (its call id): an INVITE
    // to the address of one of the engine's "call: connecting to" lines.
    uint64_t appels_composes() const { return appels_composes_; }
    const std::string& dernier_appel_compose() const { return dernier_appel_compose_; }

    // The local and remote tags of the call `call_id`; none until both are known.
    std::optional<TagsDialogue> tags(std::string_view call_id) const;

    // What was seen since the last call, oldest first (at most the last `observations_max`).
    std::deque<ObservationSip> prendre_observations() { return std::exchange(observations_, {}); }
    static constexpr std::size_t observations_max = 256;

  private:
    void traiter_message(std::string_view message);
    DialogueSip& entree(const std::string& call_id);

    void lire_texte(std::string_view texte);
    void observer(ObservationSip observation);

    std::string reste_;
    // The addresses of the calls the engine announced and has not sent yet (a dial that fails before its
    // INVITE leaves one, dropped once later ones push it out).
    std::deque<std::string> annonces_;
    uint64_t appels_composes_ = 0;
    std::string dernier_appel_compose_;
    std::map<std::string, DialogueSip, std::less<>> dialogues_;
    std::deque<std::string> ordre_;
    std::deque<ObservationSip> observations_;
};

// The direction of the first audio stream of an SDP body (its own attribute, else the session's, else
// sendrecv; a connection address of 0.0.0.0 is the older form of a hold); none when the body has no audio.
std::optional<SensMedia> sens_audio_sdp(std::string_view corps);

// The Refer-To of an attended transfer: `cible` (a SIP address, its angle brackets and headers dropped)
// carrying a Replaces header naming the dialog `call_id` with `tags` (RFC 3891: to-tag is the remote side's,
// from-tag ours), escaped as a URI header value, between angle brackets.
std::string refer_to_remplacement(std::string_view cible, std::string_view call_id, const TagsDialogue& tags);

}  // namespace tarvenn::moteur::passerelle
