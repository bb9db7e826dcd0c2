/*
 * Turns JSON from the switch into message records in two stages. The answer's envelope is read
 * first with its messages left as raw JSON, then each message is read alone, so a bad one is
 * skipped while the others are kept. The `lire_json` overloads map JSON keys to fields, and
 * `lire_message_poste` applies the rules that span several fields: required ids, unreadable text,
 * default author and fallback organisation. Nothing here touches shared state.
 */
#include "messagerie/lecture_message.h"

#include <set>
#include <vector>

#include "commun/bornes_textes.h"
#include "commun/json_analyse.h"
#include "commun/json_lecture.h"
#include "commun/texte.h"

namespace tarvenn::messagerie {

namespace bornes = commun::bornes;
using commun::champ_borne;
using commun::champ_defaut;
using commun::ChampJson;
using commun::ContexteLecture;
using commun::FormeEnregistrement;
using commun::Json;
using commun::lire_enregistrement;
using commun::ResultatLecture;
using commun::SiAbsent;

// Declared ahead of the definitions so that a record's reader can rely on the reader of a record
// it contains, such as the author inside a message, whatever order they are defined in.
ResultatLecture lire_json(const Json& v, AuteurMessage& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, CitationMessage& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, Participant& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, ReactionMessage& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, PieceMessage& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, VocalMessage& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, PriseMessage& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, ActionMessage& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, PeutMessage& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, RappelTransmis& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, SmsTransmis& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, AppelTransmis& c, const ContexteLecture& x);
ResultatLecture lire_json(const Json& v, MessagePoste& c, const ContexteLecture& x);

namespace {

// Lets a record arrive as an object or as an array. In the array form fields go by position, so
// the order of each field list below is part of the format: insert or move an entry and arrays are
// read into the wrong fields.
constexpr auto forme = FormeEnregistrement::objet_ou_tableau;

// The occupant of the author's station: {id, nom?} (or in that order as an array); null reads as absent.
ResultatLecture lire_occupant(const Json& v, std::optional<OccupantRef>& cible, const ContexteLecture& x) {
    // An explicit null clears the target and counts as a successful reading, so it does not cost
    // the author or the message.
    if (v.is_null()) {
        cible.reset();
        return {};
    }
    // Filled aside and moved in only after success, so a failed reading leaves `cible` as it was.
    OccupantRef o;
    auto r = lire_enregistrement(
        v, o, x, "struct OccupantRef",
        {champ_defaut("id", &OccupantRef::id), champ_borne("nom", &OccupantRef::nom, bornes::nom_caracteres)},
        forme);
    if (!r) return r;
    cible = std::move(o);
    return {};
}

// The envelope before its messages are judged. They stay as raw `Json` because typed elements
// would make one unreadable message fail the whole vector.
struct ReponseBrute {
    std::vector<Json> messages;
    std::optional<uint32_t> non_lus;
    std::optional<std::string> curseur;
    std::optional<std::string> organisation;
};

// Unlike the records below, this reading does not pass `forme`. Errors carry the name of the
// public type, `ReponseMessages`, rather than of this intermediate one.
ResultatLecture lire_json(const Json& v, ReponseBrute& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct ReponseMessages",
        {champ_defaut("messages", &ReponseBrute::messages), champ_defaut("nonLus", &ReponseBrute::non_lus),
         champ_defaut("curseur", &ReponseBrute::curseur),
         champ_defaut("organisation", &ReponseBrute::organisation)});
}

// Whether an object gives one of its own keys twice (the answer itself; its messages are judged apart).
bool cle_en_double(const Json& v) {
    // A value that is not an object passes as having no double; refusing it is left to the
    // envelope's reading, which comes next.
    if (!v.is_object()) return false;
    // The views point into the keys of `v`, which outlives the set. For the keys "curseur",
    // "messages", "curseur" the third insertion fails and the answer is refused. Nested objects
    // are not visited.
    std::set<std::string_view> vues;
    for (const auto& membre : v.get_ref<const Json::object_t&>())
        if (!vues.insert(membre.first).second) return true;
    return false;
}

// True for an empty text as well as for one that trimming empties.
bool blanc(std::string_view texte) {
    return commun::rogner(texte).empty();
}

}  // namespace

// The label and signature are display texts and share the name bound. The occupant has its own
// reading function instead of `champ_defaut` because null must read as absent there; a missing key
// leaves the default.
ResultatLecture lire_json(const Json& v, AuteurMessage& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct AuteurMessage",
        {champ_defaut("type", &AuteurMessage::type), champ_defaut("id", &AuteurMessage::id),
         champ_borne("libelle", &AuteurMessage::libelle, bornes::nom_caracteres),
         champ_defaut("moi", &AuteurMessage::moi),
         champ_borne("signature", &AuteurMessage::signature, bornes::nom_caracteres),
         ChampJson<AuteurMessage>{"occupant",
                                  SiAbsent::defaut,
                                  [](const Json& o, AuteurMessage& a, const ContexteLecture& y) {
                                      return lire_occupant(o, a.occupant, y);
                                  },
                                  {}}},
        forme);
}

// The quote's author and excerpt use the same bounds as a name and a message text, since they
// repeat such texts.
ResultatLecture lire_json(const Json& v, CitationMessage& c, const ContexteLecture& x) {
    return lire_enregistrement(v, c, x, "struct CitationMessage",
                               {champ_defaut("id", &CitationMessage::id),
                                champ_borne("auteur", &CitationMessage::auteur, bornes::nom_caracteres),
                                champ_borne("extrait", &CitationMessage::extrait, bornes::message_caracteres),
                                champ_defaut("indisponible", &CitationMessage::indisponible)},
                               forme);
}

ResultatLecture lire_json(const Json& v, Participant& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct Participant",
        {champ_defaut("type", &Participant::type), champ_defaut("id", &Participant::id)}, forme);
}

// None of these fields has a length bound here, unlike the names and texts of the other records.
ResultatLecture lire_json(const Json& v, ReactionMessage& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct ReactionMessage",
        {champ_defaut("emoji", &ReactionMessage::emoji), champ_defaut("nombre", &ReactionMessage::nombre),
         champ_defaut("moi", &ReactionMessage::moi), champ_defaut("par", &ReactionMessage::par)},
        forme);
}

// The name has its own file name bound. `url` and `expire` go together: they decide whether the
// stored address can be used or must be renewed, and a renewal replaces both.
ResultatLecture lire_json(const Json& v, PieceMessage& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct PieceMessage",
        {champ_defaut("id", &PieceMessage::id),
         champ_borne("nom", &PieceMessage::nom, bornes::nom_fichier_caracteres),
         champ_defaut("mime", &PieceMessage::mime), champ_defaut("genre", &PieceMessage::genre),
         champ_defaut("taille", &PieceMessage::taille), champ_defaut("url", &PieceMessage::url),
         champ_defaut("expire", &PieceMessage::expire)},
        forme);
}

// The transcription takes the long text bound rather than that of a message. `messagerie` also
// matters outside this reading: the notification of a single voice message chooses its wording by
// it. `url` and `expire` form a pair, as they do for an attachment.
ResultatLecture lire_json(const Json& v, VocalMessage& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct VocalMessage",
        {champ_defaut("dureeMs", &VocalMessage::duree_ms), champ_defaut("mime", &VocalMessage::mime),
         champ_defaut("ondes", &VocalMessage::ondes), champ_defaut("url", &VocalMessage::url),
         champ_defaut("expire", &VocalMessage::expire), champ_defaut("messagerie", &VocalMessage::messagerie),
         champ_borne("transcription", &VocalMessage::transcription, bornes::texte_long_caracteres),
         champ_defaut("urgent", &VocalMessage::urgent),
         champ_defaut("nonTranscrit", &VocalMessage::non_transcrit)},
        forme);
}

// Used for a taking read on its own through `lire_prise_message`, so a change to this list affects
// that entry point too.
ResultatLecture lire_json(const Json& v, PriseMessage& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct PriseMessage",
        {champ_defaut("poste", &PriseMessage::poste), champ_defaut("le", &PriseMessage::le),
         champ_defaut("par", &PriseMessage::par), champ_defaut("id", &PriseMessage::id),
         champ_borne("libelle", &PriseMessage::libelle, bornes::nom_caracteres)},
        forme);
}

// The JSON key `parMoi` fills `par_moi`: keys follow the switch's spelling, fields follow this
// code's, and the two must be changed separately.
ResultatLecture lire_json(const Json& v, ActionMessage& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct ActionMessage",
        {champ_defaut("type", &ActionMessage::type), champ_defaut("prise", &ActionMessage::prise),
         champ_defaut("parMoi", &ActionMessage::par_moi)},
        forme);
}

ResultatLecture lire_json(const Json& v, PeutMessage& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct PeutMessage",
        {champ_defaut("modifier", &PeutMessage::modifier), champ_defaut("supprimer", &PeutMessage::supprimer),
         champ_defaut("repondre", &PeutMessage::repondre)},
        forme);
}

ResultatLecture lire_json(const Json& v, RappelTransmis& c, const ContexteLecture& x) {
    return lire_enregistrement(v, c, x, "struct RappelTransmis",
                               {champ_defaut("cible", &RappelTransmis::cible),
                                champ_defaut("disponible", &RappelTransmis::disponible),
                                champ_defaut("numeroAffiche", &RappelTransmis::numero_affiche)},
                               forme);
}

// The reason is display text and is held to the label bound, like the title of a transmitted call.
ResultatLecture lire_json(const Json& v, SmsTransmis& c, const ContexteLecture& x) {
    return lire_enregistrement(v, c, x, "struct SmsTransmis",
                               {champ_defaut("disponible", &SmsTransmis::disponible),
                                champ_borne("raison", &SmsTransmis::raison, bornes::libelle_caracteres)},
                               forme);
}

ResultatLecture lire_json(const Json& v, AppelTransmis& c, const ContexteLecture& x) {
    return lire_enregistrement(
        v, c, x, "struct AppelTransmis",
        {champ_defaut("ref", &AppelTransmis::ref),
         champ_borne("titre", &AppelTransmis::titre, bornes::libelle_caracteres),
         champ_defaut("rappel", &AppelTransmis::rappel), champ_defaut("sms", &AppelTransmis::sms)},
        forme);
}

// Reads the fields without judging them together: a message with no id or text can pass here, and
// `lire_message_poste` applies those rules afterwards. `envoi` and `erreur` are listed but cleared
// there, so calling this overload directly would keep whatever the JSON gave.
ResultatLecture lire_json(const Json& v, MessagePoste& c, const ContexteLecture& x) {
    using M = MessagePoste;
    return lire_enregistrement(v, c, x, "struct MessagePoste",
                               {champ_defaut("id", &M::id),
                                champ_defaut("fil", &M::fil),
                                champ_defaut("type", &M::type),
                                champ_defaut("etablissement", &M::etablissement),
                                champ_defaut("auteur", &M::auteur),
                                champ_borne("texte", &M::texte, bornes::message_caracteres),
                                champ_defaut("envoyeLe", &M::envoye_le),
                                champ_defaut("lu", &M::lu),
                                champ_defaut("curseur", &M::curseur),
                                champ_defaut("illisible", &M::illisible),
                                champ_defaut("destinataires", &M::destinataires),
                                champ_defaut("lusPar", &M::lus_par),
                                champ_defaut("organisation", &M::organisation),
                                champ_defaut("envoi", &M::envoi),
                                champ_defaut("erreur", &M::erreur),
                                champ_defaut("action", &M::action),
                                champ_defaut("genre", &M::genre),
                                champ_defaut("vocal", &M::vocal),
                                champ_defaut("pieces", &M::pieces),
                                champ_defaut("reponseA", &M::reponse_a),
                                champ_defaut("modifie", &M::modifie),
                                champ_defaut("modifieLe", &M::modifie_le),
                                champ_defaut("supprime", &M::supprime),
                                champ_defaut("reactions", &M::reactions),
                                champ_defaut("peut", &M::peut),
                                champ_defaut("appel", &M::appel),
                                champ_defaut("destinatairesMembres", &M::destinataires_membres),
                                champ_defaut("lusParMembres", &M::lus_par_membres)},
                               forme);
}

std::optional<MessagePoste> lire_message_poste(const Json& valeur,
                                               const std::optional<std::string>& organisation_repli) {
    MessagePoste m;
    // An empty context is given because the message is read apart from its document; the positions
    // are used only for the envelope.
    if (!lire_json(valeur, m, ContexteLecture{})) return std::nullopt;
    // Ids the program sends back: one over its bound is refused with its message, never cut.
    if (m.id.empty() || m.fil.empty()) return std::nullopt;
    // Ids are measured in bytes, while display texts are bounded in characters. An id cut to fit
    // would name another message or none, and ids are compared whole when merging.
    if (!commun::dans_la_borne(m.id, bornes::identifiant_octets) ||
        !commun::dans_la_borne(m.fil, bornes::identifiant_octets))
        return std::nullopt;
    // A message without text counts as unreadable even if the switch did not say so, and one
    // marked unreadable loses its text. Afterwards `texte` is set exactly when `illisible` is
    // false. An empty string is still a text: only an absent one triggers this.
    m.illisible = m.illisible || !m.texte;
    if (m.illisible) m.texte.reset();
    // Must follow the step above, since the default label depends on the final value of
    // `illisible`. A label made only of blanks is replaced like an empty one.
    if (blanc(m.auteur.libelle)) m.auteur.libelle = m.illisible ? auteur_illisible : auteur_collegue;
    // Both are cleared whatever the JSON said. The thread's sort puts messages with `envoi` set
    // after all the others, so a value kept from an answer would hold the message at the end
    // whatever its date.
    m.envoi.reset();
    m.erreur.reset();
    // The message's own organisation wins; the fallback only fills a gap.
    if (!m.organisation && organisation_repli) m.organisation = organisation_repli;
    return m;
}

std::optional<ReponseMessages> lire_reponse_messages(
    std::string_view corps, const std::optional<std::string>& organisation_demandee) {
    // Duplicate keys are kept by the parser so that one message holding a key twice is dropped on its own
    // (its record refuses the field given twice) instead of making the whole answer unreadable.
    auto doc = commun::DocumentJson::analyser(corps, commun::DoublonsJson::gardes);
    // The parser lets doubles through, so those of the envelope have to be caught here, before the
    // members are read.
    if (!doc || cle_en_double(doc->racine())) return std::nullopt;
    // The document's positions go with the reading so that it can refer back to the source text;
    // `doc` must stay alive until the messages have been read.
    auto brute = commun::lire_valeur_json<ReponseBrute>(doc->racine(), {}, ContexteLecture(doc->positions()));
    if (!brute) return std::nullopt;
    ReponseMessages r;
    r.non_lus = brute->non_lus;
    r.curseur = std::move(brute->curseur);
    r.organisation = std::move(brute->organisation);
    // Built from `r` because the member of `brute` has just been moved from. An answer naming "A"
    // to a request for "B" gives "A" to messages without an organisation; an answer naming none
    // gives "B".
    const auto repli = r.organisation ? r.organisation : organisation_demandee;
    // Readable messages keep the order of the answer. If none can be read the result is still an
    // answer, with its cursor and an empty list, which differs from returning none.
    for (const auto& v : brute->messages)
        if (auto m = lire_message_poste(v, repli)) r.messages.push_back(std::move(*m));
    return r;
}

// No rule is added to the field reading: a taking that reads is returned as it is, with defaults
// where optional keys are missing.
std::optional<PriseMessage> lire_prise_message(const Json& valeur) {
    PriseMessage p;
    if (!lire_json(valeur, p, ContexteLecture{})) return std::nullopt;
    return p;
}

}  // namespace tarvenn::messagerie
