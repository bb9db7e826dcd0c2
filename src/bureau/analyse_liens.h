// Deep links: what a link handed to the program asks for (a token for the interface, a call, or only the
// window), read from telephone, SIP, application-scheme and maker's https links. Pure routines, no effects.
#pragma once

#include "cadre/porte_commandes.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarvenn::bureau {

enum class GenreLien { invitation, message, groupe };

std::string_view mot(GenreLien genre);

namespace actions {
// A token link for the interface.
struct Jeton {
    std::string jeton;
    GenreLien genre;
    bool operator==(const Jeton&) const = default;
};
// A call to place: a cleaned number or "sip:" + user@host.
struct Appeler {
    std::string numero;
    bool operator==(const Appeler&) const = default;
};
// Only bring the main window forward.
struct Ouvrir {
    bool operator==(const Ouvrir&) const = default;
};
}  // namespace actions

using ActionLien = std::variant<actions::Jeton, actions::Appeler, actions::Ouvrir>;

// What the link asks for, or none when it is not recognised, malformed or refused.
std::optional<ActionLien> analyser_lien(std::string_view texte);

// The trimmed token when it has 20 to 128 bytes, each an ASCII letter or digit, "-" or "_".
std::optional<std::string> valider_jeton_lien(std::string_view texte);
// The value after "jeton=" of the first "&"-separated piece that starts with it.
std::optional<std::string> extraire_jeton(std::string_view requete);
// The parts before and after the first "?", or none without one.
std::optional<std::pair<std::string_view, std::string_view>> couper_au_point_d_interrogation(
    std::string_view texte);

// The token link as the interface receives it: {"genre": word, "jeton": token}, members in that order.
commun::Json json_lien(const actions::Jeton& lien);

// A text equal for two actions exactly when they ask for the same thing (variant and content).
std::string cle_action(const ActionLien& action);

// The maker's two web hosts on which an https token link is accepted.
bool hote_web_du_fabricant(std::string_view hote_minuscule);

}  // namespace tarvenn::bureau
