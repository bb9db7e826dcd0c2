// How much of a text from outside (a SIP peer through the engine, the switch, the practice relay, the
// messaging services) the program keeps. Each such text is bounded where it enters, before anything stores,
// shows, logs or sends it on:
// - a text meant to be read is cut at the end of a character, the rest dropped (`borner_caracteres`,
//   `borner_octets`); a name a line shows is cut at a word's end and marked (`borner_nom`);
// - a text whose cut would change what it names (an id the program hands back, a link it opens, a name that
//   tells the station's lines apart) is refused whole when it is over its bound (`dans_la_borne`,
//   `champ_dans_la_borne`): the record or the member that carries it is dropped;
// - a personal message is bounded at both ends by the same rule: the sender refuses what the receiver would
//   not keep.
// The bounds are all here, so that one kind of text has one bound wherever it enters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commun/json_lecture.h"
#include "commun/texte.h"

namespace tarvenn::commun::bornes {

// A person's name: a caller's display name, the practice relay's contact, an occupant, a message's author
// (as many characters as a call's line shows).
inline constexpr std::size_t nom_caracteres = 80;
// A name a firm gives: the switch's card (`cabinet`, `libelle`), the firm and the station the practice relay
// names at pairing, a station's line (its firm and agency: a line named longer is refused with the list that
// carries it, so that two lines never show under one cut name).
inline constexpr std::size_t libelle_caracteres = 120;
// A peer's address, whose user part is the number shown (room for the parameters the switch adds after it).
inline constexpr std::size_t adresse_octets = 256;
// A reason a peer or a service gives: an ended call's, a registration's, the switch's refusal of a setting.
inline constexpr std::size_t raison_octets = 256;
// An id a peer or the engine gives and the program hands back (a call's Call-ID, a message's id).
inline constexpr std::size_t identifiant_octets = 256;
// A link the program opens (a contact's card in the practice software).
inline constexpr std::size_t lien_octets = 2048;
// A message of a station's thread, as the switch takes them.
inline constexpr std::size_t message_caracteres = 2000;
// A long text: a voice message's transcription.
inline constexpr std::size_t texte_long_caracteres = 10000;
// A personal message's text: room for any text a person pastes (a letter, a long list) while a service's
// megabytes are still refused. The receiver keeps no more, so the sender sends no more (below).
inline constexpr std::size_t message_personnel_caracteres = 100000;
// An attachment's file name (a personal message's too: kept by the receiver, sent by the sender, no more).
inline constexpr std::size_t nom_fichier_caracteres = 255;
// A name and a path of this computer's files as the system bounds them (NAME_MAX, PATH_MAX): what the
// program's own notices about its files hold (a file set aside and where its copy lies).
inline constexpr std::size_t nom_fichier_local_octets = 255;
inline constexpr std::size_t chemin_local_octets = 4096;

}  // namespace tarvenn::commun::bornes

namespace tarvenn::commun {

// At most `n` characters of `texte` (valid UTF-8 expected), cut at a character's end.
inline std::string borner_caracteres(std::string_view texte, std::size_t n) {
    return std::string(couper_scalaires(texte, n));
}
// At most `n` bytes of `texte` (valid UTF-8 expected), cut at a character's end.
inline std::string borner_octets(std::string_view texte, std::size_t n) {
    return std::string(couper_octets(texte, n));
}
// A name as a line shows it, at most `n` characters: over its bound it is cut at the end of its last whole word
// that fits and marked with "…" (counted among the `n`); a first word longer than the bound alone is cut at a
// character's end.
inline std::string borner_nom(std::string_view texte, std::size_t n) {
    if (compter_scalaires(texte) <= n) return std::string(texte);
    if (n == 0) return {};
    auto tete = couper_scalaires(texte, n - 1);
    const auto blanc = [](char c) { return c == ' ' || c == '\t'; };
    // Cut inside a word: the word goes, when another stands before it.
    if (!blanc(texte[tete.size()]))
        if (const auto espace = tete.find_last_of(" \t"); espace != std::string_view::npos)
            if (const auto avant = rogner_fin(tete.substr(0, espace)); !avant.empty()) tete = avant;
    while (!tete.empty() && (blanc(tete.back()) || tete.back() == ',' || tete.back() == ';' || tete.back() == ':' ||
                             tete.back() == '-'))
        tete.remove_suffix(1);
    return std::string(tete) + "…";
}
// Whether a text that must not be cut is within its bound of `n` bytes.
inline bool dans_la_borne(std::string_view texte, std::size_t n) {
    return texte.size() <= n;
}
// Whether a text that must not be cut (valid UTF-8 expected) has at most `n` characters. Four bytes at most
// per character: a text longer than 4n bytes is over its bound without counting.
inline bool dans_la_borne_caracteres(std::string_view texte, std::size_t n) {
    return texte.size() <= n || (texte.size() <= 4 * n && compter_scalaires(texte) <= n);
}

// What a personal message carries, as both of its ends bound it: the receiver keeps no text or attachment
// name over its bound (it takes its place as a message that does not open), and the sender refuses to send
// one.
inline bool texte_personnel_dans_la_borne(std::string_view texte) {
    return dans_la_borne_caracteres(texte, bornes::message_personnel_caracteres);
}
inline bool nom_piece_dans_la_borne(std::string_view nom) {
    return dans_la_borne_caracteres(nom, bornes::nom_fichier_caracteres);
}

// A text member (`std::string` or `std::optional<std::string>`) of a record read from a service, cut to
// `caracteres` characters once read; as `champ`, missing keeps its value unless `si_absent` says otherwise.
template <class T, class M>
ChampJson<T> champ_borne(std::string_view cle, M T::*membre, std::size_t caracteres,
                         SiAbsent si_absent = SiAbsent::defaut) {
    auto c = champ(cle, membre, si_absent);
    c.lire = [membre, caracteres](const Json& v, T& t, const ContexteLecture& ctx) {
        auto lu = lire_json(v, t.*membre, ctx);
        auto& texte = t.*membre;
        if constexpr (est_optionnel<M>) {
            if (lu && texte) *texte = borner_caracteres(*texte, caracteres);
        } else {
            if (lu) texte = borner_caracteres(texte, caracteres);
        }
        return lu;
    };
    return c;
}

// How a bound counts: characters for a text meant to be read, bytes for an id.
enum class Mesure { caracteres, octets };

// A text member (`std::string`) of a record read from a service that is refused, with the record that
// carries it, when it is over its bound: a reading fault, never a cut.
template <class T>
ChampJson<T> champ_dans_la_borne(std::string_view cle, std::string T::*membre, std::size_t borne,
                                 Mesure mesure = Mesure::caracteres, SiAbsent si_absent = SiAbsent::defaut) {
    auto c = champ(cle, membre, si_absent);
    c.lire = [membre, borne, mesure](const Json& v, T& t, const ContexteLecture& ctx) -> ResultatLecture {
        auto lu = lire_json(v, t.*membre, ctx);
        const std::string& texte = t.*membre;
        if (!lu) return lu;
        if (mesure == Mesure::octets && !dans_la_borne(texte, borne))
            return ctx.erreur(v, "texte de plus de " + std::to_string(borne) + " octets");
        if (mesure == Mesure::caracteres && !dans_la_borne_caracteres(texte, borne))
            return ctx.erreur(v, "texte de plus de " + std::to_string(borne) + " caractères");
        return lu;
    };
    return c;
}

}  // namespace tarvenn::commun
