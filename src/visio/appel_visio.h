// Video call records as the switch reports them: the eight states, the five gestures, the call identifier
// rule, the lenient JSON readers of parties, offered calls and calls, and their JSON writers for the
// interface.
#pragma once

#include <array>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/bornes_textes.h"
#include "commun/json.h"
#include "visio/donnees_visio.h"

namespace tarvenn::visio {

using commun::Json;

inline constexpr std::array<std::string_view, 8> etats_visio = {
    "sonne", "accepte", "refuse", "manque", "annule", "occupe", "indisponible", "termine"};
inline constexpr std::array<std::string_view, 5> gestes_visio = {"accepter", "refuser", "occupe", "annuler",
                                                                 "raccrocher"};

inline constexpr const char* nom_collegue_inconnu = "Un collègue";

// One video call as the switch reports it. `lien` holds a room link only once it passed the room-link check.
struct AppelVisio {
    std::string appel;
    std::string etat;
    std::optional<std::string> role;
    std::optional<PartieVisio> de;
    std::optional<PartieVisio> vers;
    std::optional<std::string> lien;
    std::optional<std::string> expire;
    bool operator==(const AppelVisio&) const = default;
};

bool etat_visio_valide(std::string_view etat);
bool geste_visio_valide(std::string_view geste);
// Finished: any state other than "sonne" and "accepte".
bool visio_finie(std::string_view etat);

// Whether the text holds a character outside ASCII letters, digits, "-" and "_" (lengths are the caller's).
bool identifiant_invalide(std::string_view texte);
// 6 to 64 characters of [A-Za-z0-9_-].
bool identifiant_visio_valide(std::string_view texte);

// The named text member of an object, trimmed and cut to `caracteres` characters (commun/bornes_textes.h: a
// label's bound unless a person's name is read); none when missing, not a text, or empty once trimmed.
std::optional<std::string> texte_json_borne(const nlohmann::json& valeur, std::string_view membre,
                                            std::size_t caracteres = commun::bornes::libelle_caracteres);

// A party from a text (a person's name, cut as sent) or an object ({nom, poste}); none otherwise.
std::optional<PartieVisio> lire_partie_visio(const nlohmann::json* valeur);

// One element of the switch's list of offered calls; none when its identifier is unusable.
std::optional<VisioEntrante> lire_visio_entrante(const nlohmann::json& element);

// Checks a room link: its normalised form when accepted, none when refused.
using VerificationLien = std::function<std::optional<std::string>(std::string_view)>;

// A call from an answer body; none when the body is not JSON or no usable identifier is there (the fallback
// identifier stands in for a missing or invalid one). The room link is kept only when `verifier_lien` accepts
// it.
std::optional<AppelVisio> lire_appel_visio(std::string_view corps, const std::optional<std::string>& repli,
                                           const VerificationLien& verifier_lien);

Json json_partie_visio(const PartieVisio& partie);
Json json_appel_visio(const AppelVisio& appel);
// {appel, de, depuis, expire}.
Json json_visio_entrante(const VisioEntrante& entrante);

// The colleague's station behind a call's number or SIP address; none for a telephone number.
std::optional<std::string> numero_de_uri_sip(const std::optional<std::string>& texte);

// The host equals a listed domain or ends with "." and one of them (byte for byte).
bool domaine_autorise(const std::vector<std::string>& domaines, std::string_view hote);

}  // namespace tarvenn::visio
