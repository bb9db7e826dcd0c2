// Why a call was closed, as the program acts on it. The reasons the engine gives for a "CALL_CLOSED" (and
// those the engine gateway gives in its place) are written and read here, and nowhere else decides on them:
// the core acts on the kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::moteur {

// The reasons the engine gateway gives itself: a dialog ended by a BYE, the program's or the other side's
// (the engine's own words); a call the other side transferred (the engine reports none); a call the engine
// dropped after its transfer failed, followed by the transfer's failure, or alone when that failure was told
// already; a call whose other side was gone.
inline constexpr std::string_view raison_fin_par_nous = "Connection reset by user";
inline constexpr std::string_view raison_fin_par_eux = "Connection reset by peer";
inline constexpr std::string_view raison_transfere_par_eux = "Call transfered by peer";
inline constexpr std::string_view raison_coupure_transfert = "refer failed, call dropped: ";
inline constexpr std::string_view raison_transfert_echoue = "transfer failed";
// A call the gateway ended because the sound server that carried its sound went.
inline constexpr std::string_view raison_serveur_son_perdu = "sound server lost";
// A dial or an answer the gateway turned down, nothing sent on the wire: the sound server that carries the
// calls' microphone and speaker is gone and not back yet.
inline constexpr std::string_view raison_serveur_son_absent = "sound server unavailable";
// The other side answered no request within the dialog any more (a hold, a resume, a held call's check): the
// gateway hung the call up.
inline constexpr std::string_view raison_correspondant_perdu = "peer no longer answers";

enum class GenreFermeture {
    // A SIP answer ended it (its reason starts with the three digits of the status: "486 Busy Here").
    reponse_sip,
    // A BYE ended it, the user's or the other side's.
    raccroche,
    // The other side transferred it elsewhere.
    transfere_par_distant,
    // Its transfer failed and the engine dropped it.
    coupe_apres_transfert,
    // Another call took its place.
    remplace,
    // Its audio could not start for want of a player or source of the configured name: the error texts the
    // engine's audio modules give ("No such device", "Operation not supported", "No such file or directory",
    // or the same codes printed negated as "Unknown error -2" / "-19" / "-95"), whole text, any case.
    sans_peripherique_audio,
    // Its sound stopped coming (the engine's RTP timeout or stream error).
    son_perdu,
    // The sound server that carried its microphone and speaker went.
    serveur_son_perdu,
    // The other side no longer answered within the dialog.
    correspondant_perdu,
    // Anything else: no SIP answer came (an address refused or unreachable, a host unknown).
    autre,
};

struct FermetureAppel {
    GenreFermeture genre = GenreFermeture::autre;
    // `coupe_apres_transfert`: the transfer's failure as the gateway reported it, when it did.
    std::optional<std::string> echec_transfert;
    // `reponse_sip`: the answer's status (486).
    std::optional<int> statut;
    // `reponse_sip` 503: the switch turned down one more call for its subscription's limit of simultaneous calls
    // (its reason speaks of it: "simultan…", "limite d…", any case).
    bool limite_simultanee = false;
    // It ended through a transfer: the other side's, or its own that failed.
    bool par_transfert() const {
        return genre == GenreFermeture::transfere_par_distant || genre == GenreFermeture::coupe_apres_transfert;
    }
    // The other side was busy: a SIP answer 486 Busy Here or 600 Busy Everywhere.
    bool occupe() const { return genre == GenreFermeture::reponse_sip && (statut == 486 || statut == 600); }
    bool operator==(const FermetureAppel&) const = default;
};

// The kind of a "CALL_CLOSED" reason.
FermetureAppel lire_fermeture(std::string_view raison);

// The SIP status a reason starts with (after any white space): three digits as the reason's first word
// ("486 Busy Here" gives 486); none otherwise.
std::optional<int> statut_sip(std::string_view raison);

// The reason says the program's side ended the call (the user's hang-up), not the other side.
bool fermeture_par_nous(std::string_view raison);

}  // namespace tarvenn::moteur
