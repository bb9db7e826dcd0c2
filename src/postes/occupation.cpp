// Occupancy of a shared station.
#include "postes/occupation.h"

#include "coffre/echecs_sauvegarde.h"
#include "commun/bornes_textes.h"
#include "commun/json_ecriture.h"
#include "commun/json_lecture.h"
#include "commun/texte.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"
#include "standard/jetons_occupant.h"
#include "supervision/comptes.h"

namespace tarvenn::postes {

namespace bornes = commun::bornes;
using commun::champ_borne;
using commun::champ_defaut;
using commun::ContexteLecture;
using commun::Json;
using commun::ResultatLecture;

namespace {
// Keeps the shared station's occupant record in step with the switch: it reads the list of
// possible occupants, converts it from and to JSON, and replaces the published record. A session
// can end in three ways, by a release, by an end noted for the account, or by a list that no
// longer names an occupant. Where the occupant changes, the message thread is reset first, the
// record is published next, and the message wake-up comes last. The token has two copies, in
// memory and in the vault, which are dropped by separate calls.
constexpr auto forme_occupation = commun::FormeEnregistrement::objet_ou_tableau;
constexpr std::string_view cible_journal_occupation = "tarvenn_phone_lib::postes";
}  // namespace

ResultatLecture lire_json(const Json& v, PosteOccupants& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, r, c, "struct PosteOccupants",
        {champ_defaut("id", &PosteOccupants::id),
         champ_borne("libelle", &PosteOccupants::libelle, bornes::libelle_caracteres)},
        forme_occupation);
}

// These are the same four keys that json_occupants writes, with expireLe standing for expire_le;
// the sign-in answer's occupant goes through this reader too.
ResultatLecture lire_json(const Json& v, OccupantSession& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(v, r, c, "struct OccupantSession",
                                       {champ_defaut("id", &OccupantSession::id),
                                        champ_borne("nom", &OccupantSession::nom, bornes::nom_caracteres),
                                        champ_defaut("depuis", &OccupantSession::depuis),
                                        champ_defaut("expireLe", &OccupantSession::expire_le)},
                                       forme_occupation);
}

// Nothing here asks for a usable id or name; demander_occupants drops such entries after the whole
// list is read.
ResultatLecture lire_json(const Json& v, MembreOccupable& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, r, c, "struct MembreOccupable",
        {champ_defaut("id", &MembreOccupable::id),
         champ_borne("nom", &MembreOccupable::nom, bornes::nom_caracteres),
         champ_borne("libelleRole", &MembreOccupable::libelle_role, bornes::libelle_caracteres),
         champ_defaut("codeRegle", &MembreOccupable::code_regle)},
        forme_occupation);
}

ResultatLecture lire_json(const Json& v, Occupants& r, const ContexteLecture& c) {
    return commun::lire_enregistrement(
        v, r, c, "struct Occupants",
        {champ_defaut("organisation", &Occupants::organisation), champ_defaut("poste", &Occupants::poste),
         champ_defaut("partage", &Occupants::partage),
         champ_defaut("inactiviteMinutes", &Occupants::inactivite_minutes),
         champ_defaut("occupant", &Occupants::occupant), champ_defaut("membres", &Occupants::membres)},
        forme_occupation);
}

// The reason for a failure is discarded; the caller answers with one fixed text.
std::optional<Occupants> lire_reponse_occupants(std::string_view corps) {
    auto lu = commun::lire_texte_json<Occupants>(corps, Occupants{}, commun::DoublonsJson::gardes);
    if (!lu) return std::nullopt;
    return std::move(*lu);
}

std::optional<OccupantSession> lire_occupant_session(const nlohmann::ordered_json& valeur) {
    auto lu = commun::lire_valeur_json<OccupantSession>(valeur);
    if (!lu) return std::nullopt;
    return std::move(*lu);
}

// A missing station or occupant is written as null rather than left out, so the object has the
// same six keys whatever is known.
commun::Json json_occupants(const Occupants& o) {
    using J = commun::Json;
    J r = J::object();
    r["organisation"] = commun::texte_ou_nul(o.organisation);
    r["poste"] = o.poste ? J{{"id", o.poste->id}, {"libelle", o.poste->libelle}} : J();
    r["partage"] = o.partage;
    r["inactiviteMinutes"] = commun::valeur_ou_nul(o.inactivite_minutes);
    r["occupant"] = o.occupant ? J{{"id", o.occupant->id},
                                   {"nom", o.occupant->nom},
                                   {"depuis", commun::texte_ou_nul(o.occupant->depuis)},
                                   {"expireLe", commun::texte_ou_nul(o.occupant->expire_le)}}
                               : J();
    // Starting from an array makes an empty member list come out as [] and not null.
    J membres = J::array();
    for (const auto& m : o.membres)
        membres.push_back(J{{"id", m.id},
                            {"nom", m.nom},
                            {"libelleRole", commun::texte_ou_nul(m.libelle_role)},
                            {"codeRegle", m.code_regle}});
    r["membres"] = std::move(membres);
    return r;
}

// Only tells the modules that follow the occupant; the occupant record itself is not touched, so
// callers change it separately.
void reinitialiser_fil_messages(coeur::Coeur& c) {
    c.modules.diffuser(c, coeur::evenements::OccupantChange{});
}

// Writes the person and the end text together, so passing none for `fin` clears an earlier
// message. The station's label and its shared flag stay as they were.
void changer_occupant(coeur::Coeur& c, std::optional<coeur::OccupantRef> personne,
                      std::optional<std::string> fin) {
    reinitialiser_fil_messages(c);
    coeur::modifier_et_publier(c, occupant_poste(c), [&](std::optional<OccupationPoste>& occupant) {
        if (!occupant) occupant = OccupationPoste{};
        occupant->personne = std::move(personne);
        occupant->fin = std::move(fin);
    });
    // Woken after the publication, so that whatever resumes finds the new occupant in the record.
    c.reveil_messages.reveiller();
}

// Removes the vault's copy alone; the token in memory is dropped through retenir_jeton_occupant.
// The outcome goes to noter_suppression and is not returned, so a failed deletion does not stop
// the caller.
void effacer_occupant_du_coffre(coeur::Coeur& c) {
    if (c.coffre)
        coffre::noter_suppression(cible_journal_occupation, element_occupant_poste,
                                  c.coffre->effacer_secret(element_occupant_poste));
}

// Asking has an effect: a recorded end is taken by the test itself, then the vault's token goes
// and the occupant is replaced by the session-ended text. True means all of that was done. Without
// a vault or a stored account the end is not taken, and the answer is false.
bool verifier_fin_session_occupant(coeur::Coeur& c) {
    if (!c.coffre) return false;
    auto compte = supervision::charger_compte_standard(*c.coffre);
    if (!compte || !standard::prendre_fin_session_occupant(compte->utilisateur)) return false;
    effacer_occupant_du_coffre(c);
    changer_occupant(c, std::nullopt, std::string(texte_session_terminee));
    return true;
}

namespace {

// One reading of the list (steps 1 to 5): the answer with its members filtered, or the failure text.
asio::awaitable<std::expected<Occupants, std::string>> demander_occupants(standard::ClientStandardPartage s,
                                                                          standard::LienStandard lien) {
    auto requete = standard::preparer_requete_standard(standard::client_http_standard(*s, false), "GET",
                                                       lien.base + "/postes/occupants");
    auto envoi = standard::envoyer_requete_standard(std::move(requete), lien.compte);
    standard::ResultatStandard r = co_await std::move(envoi);
    if (!r) co_return std::unexpected(r.error().message);
    if (r->statut < 200 || r->statut > 299)
        co_return std::unexpected(standard::erreur_reponse_standard(r->statut, r->corps).message);
    auto occupants = lire_reponse_occupants(r->corps);
    if (!occupants) co_return std::unexpected(std::string(texte_occupants_illisibles));
    // The name is trimmed for this test only: a member named with two spaces is dropped, while a
    // kept name retains its spacing.
    std::erase_if(occupants->membres,
                  [](const MembreOccupable& m) { return m.id.empty() || commun::rogner(m.nom).empty(); });
    co_return std::move(*occupants);
}

}  // namespace

asio::awaitable<std::expected<Occupants, std::string>> relire_occupants(standard::ClientStandardPartage s) {
    auto& c = *s->coeur;
    // A session that this very reading ended is read once more, without the token; never more than once.
    for (int essai = 0;; ++essai) {
        auto lien = standard::lien_standard(*s);
        if (!lien) co_return std::unexpected(std::string(texte_non_relie));
        // Noted before the request, because the token may change during the wait; the test after
        // the answer needs to know whether one was held at the start.
        const bool jeton = standard::jeton_occupant(lien->compte.utilisateur).has_value();
        const std::string utilisateur = lien->compte.utilisateur;
        auto lecture = demander_occupants(s, *lien);
        std::expected<Occupants, std::string> issue = co_await std::move(lecture);
        // The check stands before the failure return, so a refusal caused by an ended session
        // leads to a second reading instead of an error. On the second pass it still runs and
        // applies an end it finds, but essai is 1 and the loop goes on to answer.
        if (verifier_fin_session_occupant(c) && essai == 0) continue;
        if (!issue) co_return issue;

        bool reinitialise = false;
        // A token was held, yet the switch names no occupant: the token no longer stands for
        // anyone, so both copies go and the thread starts again.
        if (!issue->occupant && jeton) {
            standard::retenir_jeton_occupant(utilisateur, std::nullopt);
            effacer_occupant_du_coffre(c);
            reinitialise = true;
        }
        if (reinitialise) reinitialiser_fil_messages(c);
        // The record is rebuilt whole from the answer, by copies, since `issue` is still returned
        // afterwards.
        coeur::modifier_et_publier(c, occupant_poste(c), [&](std::optional<OccupationPoste>& occupant) {
            OccupationPoste nouvelle;
            if (issue->poste && !commun::rogner(issue->poste->libelle).empty())
                nouvelle.poste = issue->poste->libelle;
            if (issue->occupant) nouvelle.personne = OccupantRef{issue->occupant->id, issue->occupant->nom};
            // The end text survives while nobody is signed in. When the first pass stores the
            // session-ended text and the second finds no occupant, that text is carried over; once
            // an occupant is named, it disappears.
            if (!issue->occupant && occupant) nouvelle.fin = occupant->fin;
            nouvelle.partage = issue->partage;
            occupant = std::move(nouvelle);
        });
        // A plain refresh wakes nothing; only a dropped token does, after the new record is out.
        if (reinitialise) c.reveil_messages.reveiller();
        co_return issue;
    }
}

}  // namespace tarvenn::postes
