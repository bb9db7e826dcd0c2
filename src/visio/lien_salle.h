// Room links of video calls: the check of a link the switch or the interface hands over (https on a video
// host, path "/v/" and 32 characters, no query, an optional "auto"/"auto-audio" flag and key part), the
// room's origin and the address the room window loads. The key part is never logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::visio {

// An accepted room link, in the parser's normalised form.
struct LienSalle {
    std::string adresse;             // the whole link, normalised
    std::string sans_fragment;       // the link before "#"
    std::string origine;             // "https://host" or "https://host:port"
    std::string hote;                // lower case
    std::optional<std::string> cle;  // the 43 characters of the key part, when the link carries one
};

// Checks a room link against the video hosts (each host itself or one of its sub-domains).
std::optional<LienSalle> analyser_lien_salle(std::string_view texte, const std::vector<std::string>& hotes);

// The normalised link when accepted.
std::optional<std::string> verifier_lien_salle(std::string_view texte, const std::vector<std::string>& hotes);

// The address of the room window: the link before "#", then "#auto-audio" or "#auto", then "&e2e=" and the
// key part when the link carried one.
std::string adresse_fenetre_visio(const LienSalle& lien, bool audio_seul);

// The parts of an https address as the room window sees them; none when it is not an absolute address with
// a special scheme the parser knows. Used to compare a navigation's origin and path with the room's.
struct AdresseAnalysee {
    std::string schema;
    std::string origine;
    std::string chemin;
};
std::optional<AdresseAnalysee> analyser_adresse(std::string_view texte);

}  // namespace tarvenn::visio
