// The presence board's readers, one per record, on the shared JSON record reader.
#include "postes/analyse_presence.h"

#include "commun/bornes_textes.h"
#include "commun/json_lecture.h"
#include "commun/texte.h"

namespace tarvenn::postes {

using commun::champ_borne;
using commun::champ_defaut;
using commun::ChampJson;
using commun::ContexteLecture;
using commun::FormeEnregistrement;
using commun::Json;
using commun::ResultatLecture;

namespace {

// In the array form the elements follow the order of the field table given to the reader, so
// reordering or inserting an entry in one of the tables below changes what an array means.
constexpr auto objet_ou_tableau = FormeEnregistrement::objet_ou_tableau;
// The names the board shows, bounded as the switch gives them: people's, and those of stations, agencies,
// statuses and parking places.
constexpr std::size_t nom_max = commun::bornes::nom_caracteres;
constexpr std::size_t libelle_max = commun::bornes::libelle_caracteres;

// A member of the status part, read into the entry's `statut`.
template <class T, class M>
ChampJson<T> champ_statut(std::string_view cle, M StatutPresence::*membre) {
    // The pointer to member is captured by value, because the field outlives this call. T can be
    // any record with a `statut` member of type StatutPresence.
    return ChampJson<T>{cle,
                        commun::SiAbsent::defaut,
                        [membre](const Json& v, T& t, const ContexteLecture& ctx) {
                            // The key sits at the top level of the entry and not in a nested
                            // object: {"ton": "info"} in a station entry sets statut.ton of that
                            // station.
                            return commun::lire_json(v, t.statut.*membre, ctx);
                        },
                        {}};
}

// The occupant reference of a station entry (object or array form); null reads as none.
ResultatLecture lire_occupant_ref(const Json& v, std::optional<OccupantRef>& cible,
                                  const ContexteLecture& c) {
    // An explicit null clears a reference that the target may already hold, and counts as a
    // successful read.
    if (v.is_null()) {
        cible.reset();
        return {};
    }
    // The reference is read into a local first, so a failed read returns its error and leaves the
    // target as it was.
    OccupantRef r;
    auto lu = commun::lire_enregistrement(
        v, r, c, "struct OccupantRef",
        {champ_defaut("id", &OccupantRef::id), champ_borne("nom", &OccupantRef::nom, nom_max)},
        objet_ou_tableau);
    if (!lu) return lu;
    cible = std::move(r);
    return {};
}

// Shared by station and member entries, which carry the same seven status keys beside their own.
// Two keys need care: "statut" fills the member of that name inside the status part, and "auto"
// fills `automatique`. A key added here is accepted by both records.
template <class T>
void ajouter_statut(std::vector<ChampJson<T>>& champs) {
    champs.push_back(champ_statut<T>("statut", &StatutPresence::statut));
    champs.push_back(champ_statut<T>("ton", &StatutPresence::ton));
    champs.push_back(champ_statut<T>("note", &StatutPresence::note));
    champs.push_back(champ_statut<T>("jusqua", &StatutPresence::jusqua));
    champs.push_back(champ_statut<T>("silencieux", &StatutPresence::silencieux));
    champs.push_back(champ_statut<T>("auto", &StatutPresence::automatique));
    champs.push_back(champ_statut<T>("avertissement", &StatutPresence::avertissement));
}

}  // namespace

// These overloads stand outside the unnamed namespaces on purpose of lookup: argument-dependent
// lookup from a template in `commun` searches the namespace of the record type but ignores
// using-directives, so an overload inside an unnamed namespace would not be found that way.
// Declaring them together also frees the definitions below from any order.
ResultatLecture lire_json(const Json& v, AgencePresence& r, const ContexteLecture& c);
ResultatLecture lire_json(const Json& v, StatutChoix& r, const ContexteLecture& c);
ResultatLecture lire_json(const Json& v, SecretariatPresence& r, const ContexteLecture& c);
ResultatLecture lire_json(const Json& v, PlaceParcage& r, const ContexteLecture& c);
ResultatLecture lire_json(const Json& v, QorPresence& r, const ContexteLecture& c);
ResultatLecture lire_json(const Json& v, PresencePoste& r, const ContexteLecture& c);
ResultatLecture lire_json(const Json& v, MembrePresence& r, const ContexteLecture& c);
ResultatLecture lire_json(const Json& v, Presence& r, const ContexteLecture& c);

// In array form the first element is the id and the second the name. The label bound applies to
// the name alone.
ResultatLecture lire_json(const Json& v, AgencePresence& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, r, c, "struct AgencePresence",
        {champ_defaut("id", &AgencePresence::id), champ_borne("nom", &AgencePresence::nom, libelle_max)},
        objet_ou_tableau);
}

// Array order: code, label, tone, silent flag.
ResultatLecture lire_json(const Json& v, StatutChoix& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, r, c, "struct StatutChoix",
        {champ_defaut("code", &StatutChoix::code), champ_borne("libelle", &StatutChoix::libelle, libelle_max),
         champ_defaut("ton", &StatutChoix::ton), champ_defaut("silencieux", &StatutChoix::silencieux)},
        objet_ou_tableau);
}

// Array order follows the five entries: establishment, label, stations, members, rule. The label
// is the one length-bounded field.
ResultatLecture lire_json(const Json& v, SecretariatPresence& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(v, r, c, "struct SecretariatPresence",
                                       {champ_defaut("etablissement", &SecretariatPresence::etablissement),
                                        champ_borne("libelle", &SecretariatPresence::libelle, libelle_max),
                                        champ_defaut("postes", &SecretariatPresence::postes),
                                        champ_defaut("membres", &SecretariatPresence::membres),
                                        champ_defaut("regle", &SecretariatPresence::regle)},
                                       objet_ou_tableau);
}

// The key "parPoste" fills `par_poste`; the other keys match their members' names. The array form
// takes the seven values in the order listed.
ResultatLecture lire_json(const Json& v, PlaceParcage& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, r, c, "struct PlaceParcage",
        {champ_defaut("etablissement", &PlaceParcage::etablissement),
         champ_defaut("place", &PlaceParcage::place),
         champ_borne("libelle", &PlaceParcage::libelle, libelle_max),
         champ_defaut("appelant", &PlaceParcage::appelant),
         champ_defaut("parPoste", &PlaceParcage::par_poste), champ_defaut("depuis", &PlaceParcage::depuis),
         champ_defaut("rappel", &PlaceParcage::rappel)},
        objet_ou_tableau);
}

// A record of one field, so its array form has a single element.
ResultatLecture lire_json(const Json& v, QorPresence& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(v, r, c, "struct QorPresence",
                                       {champ_defaut("appelsEnCours", &QorPresence::appels_en_cours)},
                                       objet_ou_tableau);
}

ResultatLecture lire_json(const Json& v, PresencePoste& r, const ContexteLecture& c) {
    // "poste" names the same member as "id": both given count as "id" twice.
    if (v.is_object() && v.contains("id") && v.contains("poste")) return c.erreur(v, "duplicate field `id`");
    // Either spelling fills the same member, and the check above has already refused an object
    // holding both, so one key cannot silently overwrite the other. The table is a vector and not
    // a braced list because the status fields are appended to it.
    std::vector<ChampJson<PresencePoste>> champs{
        champ_defaut("id", &PresencePoste::id),
        champ_defaut("poste", &PresencePoste::id),
        champ_borne("libelle", &PresencePoste::libelle, libelle_max),
        champ_defaut("agences", &PresencePoste::agences),
        champ_defaut("secretariat", &PresencePoste::secretariat),
        champ_defaut("etat", &PresencePoste::etat),
        champ_borne("libelleEtat", &PresencePoste::libelle_etat, libelle_max),
        champ_defaut("manuel", &PresencePoste::manuel),
        ChampJson<PresencePoste>{"occupant",
                                 commun::SiAbsent::defaut,
                                 [](const Json& x, PresencePoste& p, const ContexteLecture& ctx) {
                                     // The occupant needs its own reader so that null becomes an
                                     // empty optional while an object or array becomes a
                                     // reference.
                                     return lire_occupant_ref(x, p.occupant, ctx);
                                 },
                                 {}},
        champ_borne("libelleOccupant", &PresencePoste::libelle_occupant, nom_max),
        champ_defaut("membre", &PresencePoste::membre),
        champ_borne("nomMembre", &PresencePoste::nom_membre, nom_max),
    };
    // The status fields come after the station's own ones; they are written to `statut` in the
    // same pass over the entry.
    ajouter_statut(champs);
    // No form is passed here, unlike in the readers above: station entries follow the default form
    // of the shared reader. The same holds for member entries.
    return commun::lire_enregistrement(v, r, c, "struct PresencePoste",
                                       std::span<const ChampJson<PresencePoste>>(champs));
}

// A member's `libelle` takes the bound for people's names, whereas a station's `libelle` takes the
// one for labels. The state label keeps the label bound in both.
ResultatLecture lire_json(const Json& v, MembrePresence& r, const ContexteLecture& c) {
    std::vector<ChampJson<MembrePresence>> champs{
        champ_defaut("id", &MembrePresence::id),
        champ_borne("libelle", &MembrePresence::libelle, nom_max),
        champ_defaut("agences", &MembrePresence::agences),
        champ_defaut("poste", &MembrePresence::poste),
        champ_borne("libelleEtat", &MembrePresence::libelle_etat, libelle_max),
    };
    ajouter_statut(champs);
    return commun::lire_enregistrement(v, r, c, "struct MembrePresence",
                                       std::span<const ChampJson<MembrePresence>>(champs));
}

// The top-level record of the board. Its lists and its `moi` entry hold the records read above,
// and `libelles` is the state-to-label table that the fill step uses once the whole board has been
// read.
ResultatLecture lire_json(const Json& v, Presence& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, r, c, "struct Presence",
        {champ_defaut("organisation", &Presence::organisation),
         champ_defaut("organisations", &Presence::organisations), champ_defaut("moi", &Presence::moi),
         champ_defaut("agences", &Presence::agences), champ_defaut("postes", &Presence::postes),
         champ_defaut("libelles", &Presence::libelles), champ_defaut("membres", &Presence::membres),
         champ_defaut("secretariats", &Presence::secretariats), champ_defaut("statuts", &Presence::statuts),
         champ_defaut("places", &Presence::places), champ_defaut("qor", &Presence::qor)},
        objet_ou_tableau);
}

namespace {

// A label that is not blank stays exactly as received, outer spaces included. A blank one is
// looked up by state: with etat "en_appel" and a table entry "en_appel" -> "En appel", the label
// becomes "En appel".
void remplir_libelle(PresencePoste& p, const std::map<std::string, std::string>& libelles) {
    if (!commun::rogner(p.libelle_etat).empty()) return;
    auto it = libelles.find(p.etat);
    // For a state missing from the table the label is set to the empty string, so a label made of
    // spaces does not survive.
    p.libelle_etat = it == libelles.end() ? std::string() : it->second;
}

}  // namespace

// Repeated keys are kept by the parse so that the record readers can still see and refuse them;
// dropping them earlier would hide a member given twice.
std::optional<Presence> lire_reponse_presence(std::string_view corps) {
    auto lu = commun::lire_texte_json<Presence>(corps, Presence{}, commun::DoublonsJson::gardes);
    if (!lu) return std::nullopt;
    // The fill waits for the complete board because `libelles` may come after `postes` in the
    // text.
    for (auto& p : lu->postes)
        remplir_libelle(p, lu->libelles);
    // `moi` is an entry of its own and not a reference into `postes`, so the loop does not reach
    // it.
    if (lu->moi) remplir_libelle(*lu->moi, lu->libelles);
    return std::move(*lu);
}

}  // namespace tarvenn::postes
