// What other folders may do with the core's own record (the calls' state, the settings, the history, the
// engine): copies out, questions, and changes in. Each operation takes the state lock briefly and alone; call
// them with no core lock held. The few that take a callable run it under the lock, for a read, a decision
// and a change that must hold together: such a callable touches only the part it is handed and takes no other
// lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/peripheriques.h"
#include "coeur/coeur.h"
#include "coeur/historique_noms.h"
#include "coeur/placement_appel.h"

namespace tarvenn::coeur {

// ---- The calls

// A copy of the calls' table.
TableAppels copie_appels(Coeur& c);
// The views of the calls shown now.
std::vector<VueAppel> copie_vues_appels(Coeur& c);
// Whether a call is open (not yet ended).
bool appel_ouvert(Coeur& c);
// Whether do not disturb is in force for the calls.
bool ne_pas_deranger_effectif(Coeur& c);
// The switch's host, from the switch account's address.
std::optional<std::string> hote_standard(Coeur& c);
// The switch account's registered address the calls go through (none: no such account).
std::optional<std::string> compte_standard_appels(Coeur& c);
// The recording choice the calls follow.
ChoixEnregistrement choix_enregistrement_appels(Coeur& c);
// Notes whether the station's outgoing lines are closed (the switch's directory says so); nothing is
// published.
void noter_sortie_fermee(Coeur& c, bool fermee);
// The transfer targets offered now: from the switch directory when it is given, else `derives`.
std::vector<Destinataire> destinataires_transfert(Coeur& c, const AnnuairePostes* annuaire,
                                                  const std::vector<Destinataire>& derives);

// Hands back what `lire(const TableAppels&)` finds in the calls' table, read under the state lock: a question
// asked without copying the table.
template <class F>
auto lire_appels(Coeur& c, F&& lire) {
    auto e = c.etat.verrouiller();
    return std::forward<F>(lire)(std::as_const(e->appels));
}
// Runs `changer(TableAppels&)` under the state lock and hands back what it gives. Nothing is published.
template <class F>
auto modifier_appels(Coeur& c, F&& changer) {
    return std::forward<F>(changer)(c.etat.verrouiller()->appels);
}
// The same, then the snapshot published.
template <class F>
auto modifier_appels_et_publier(Coeur& c, F&& changer) {
    using Resultat = std::invoke_result_t<F, TableAppels&>;
    if constexpr (std::is_void_v<Resultat>) {
        modifier_appels(c, std::forward<F>(changer));
        publier_etat(c);
    } else {
        std::remove_cvref_t<Resultat> resultat = modifier_appels(c, std::forward<F>(changer));
        publier_etat(c);
        return resultat;
    }
}
// The same, published only when `changer` gives true (or a value tested as true); hands back what it gave.
template <class F>
auto modifier_appels_et_publier_si(Coeur& c, F&& changer) {
    auto resultat = modifier_appels(c, std::forward<F>(changer));
    if (resultat) publier_etat(c);
    return resultat;
}

// ---- The settings

// A copy of the settings.
Reglages copie_reglages(Coeur& c);
// Whether the settings are defaults standing in for a reglages.json that did not read (EtatCoeur): what they
// hold is then told to no service.
bool reglages_non_lus(Coeur& c);
// After a save of the settings that succeeded: memory and reglages.json hold the same record again.
void noter_reglages_enregistres(Coeur& c);

// The settings with whether the vault holds the TURN password (none: not known yet), read together.
struct ReglagesEtTurn {
    Reglages reglages;
    std::optional<bool> turn_mot_de_passe_present;
};
ReglagesEtTurn copie_reglages_et_turn(Coeur& c);
// Notes whether the vault holds the TURN password.
void noter_mot_de_passe_turn(Coeur& c, bool present);
// Puts `nouveaux` in place of the settings when they still are `attendus`, the calls' table following them,
// and hands back the rank of their save; none when another change came in meanwhile. `turn_present`, when
// given, is noted in either case. Nothing is published.
std::optional<coffre::RangEcriture> remplacer_reglages(Coeur& c, const Reglages& attendus,
                                                       const Reglages& nouveaux,
                                                       std::optional<bool> turn_present);

// Runs `changer(Reglages&)` under the state lock: a change kept in memory only (no save, nothing published).
template <class F>
auto modifier_reglages_en_memoire(Coeur& c, F&& changer) {
    return std::forward<F>(changer)(c.etat.verrouiller()->reglages);
}
// Runs `changer(Reglages&, TableAppels&)` under the state lock, for a change of both together.
template <class F>
auto modifier_reglages_et_appels(Coeur& c, F&& changer) {
    auto e = c.etat.verrouiller();
    return std::forward<F>(changer)(e->reglages, e->appels);
}
// Changes the settings with `changer(Reglages&)` under the state lock, the save's rank taken with the copy;
// hands back the record before and after. Save it with `enregistrer_reglages_et_publier`, take it back with
// `reprendre_reglages` when that fails.
template <class F>
ChangementReglages changer_reglages(Coeur& c, F&& changer) {
    ChangementReglages r;
    auto e = c.etat.verrouiller();
    r.avant = e->reglages;
    std::forward<F>(changer)(e->reglages);
    r.apres = e->reglages;
    r.rang = rang_reglages(c);
    return r;
}

// ---- The engine and the accounts

// The running engine; none when it is not started.
std::shared_ptr<moteur::MoteurSip> moteur_courant(Coeur& c);
// The engine is installed by the supervision's run and taken away by a retirement. The start counter that
// numbers those runs is read (`tient`) and raised (`avant`) under the state lock with the change, so that a
// retired run never installs its engine: those callables touch nothing of the core and take no lock. The
// engine taken is the caller's to stop, with no lock held. Nothing is published.
// Installs `moteur` when `tient()` gives true; whether it did.
bool installer_moteur(Coeur& c, std::shared_ptr<moteur::MoteurSip> moteur,
                      const std::function<bool()>& tient);
// Takes the engine away (none when there was none), `avant()` run first.
std::shared_ptr<moteur::MoteurSip> prendre_moteur(Coeur& c, const std::function<void()>& avant = {});
// Takes it away when `tient()` gives true; nothing taken, and none handed back, when it gives false.
std::optional<std::shared_ptr<moteur::MoteurSip>> prendre_moteur_si(Coeur& c,
                                                                    const std::function<bool()>& tient);
// The accounts the calls go through, kept in the calls' table: the outside SIP account's domain and the
// switch account's registered address (none: no such account). Nothing is published.
void noter_compte_sip(Coeur& c, std::optional<std::string> domaine);
void noter_compte_standard(Coeur& c, std::optional<std::string> aor);
// The audio devices last listed.
audio::ListesPeripheriques copie_peripheriques(Coeur& c);
// Keeps the audio devices listed; nothing is published.
void noter_peripheriques(Coeur& c, audio::ListesPeripheriques listes);

// ---- The window

// Notes whether the main window is the active one; hands back what was noted before.
bool noter_fenetre_au_premier_plan(Coeur& c, bool active);
bool fenetre_au_premier_plan(Coeur& c);

// ---- The history

// What a change of the history lines asks for afterwards.
enum class SuiteHistorique {
    aucune,
    revision,                // the lines changed: the revision rises (no save)
    sauvegarde,              // the lines as they are are saved
    revision_et_sauvegarde,  // both
};
// Runs `changer(LignesHistorique&)` under the state lock, then raises the revision and ranks the save of
// historique.kzv (its end goes to `fin`) as it asks. Hands back the save's departure: let it go once the lock
// is released, as the returned value is. Nothing is published.
template <class F>
coffre::EcrivainDiffere::Depart modifier_historique(Coeur& c, F&& changer, coffre::EcrivainDiffere::Fin fin) {
    auto e = c.etat.verrouiller();
    const SuiteHistorique suite = std::forward<F>(changer)(e->historique);
    if (suite == SuiteHistorique::revision || suite == SuiteHistorique::revision_et_sauvegarde)
        ++e->revision_historique;
    if (suite == SuiteHistorique::sauvegarde || suite == SuiteHistorique::revision_et_sauvegarde)
        return ecrire_historique_differe(c, *e, std::move(fin));
    return {};
}
// Adds a line at the head of the history, bounded, saves it and publishes.
void ajouter_ligne_historique(Coeur& c, LigneHistorique ligne);
// The recording state of the first history line of the call `id` becomes `etat`, and the history is saved;
// false without such a line. Nothing is published.
bool marquer_enregistrement_historique(Coeur& c, std::string_view id, EtatEnregistrement etat);
// Fills each entry of `lignes` still empty with the recording state of the history line of that call.
void lire_enregistrements_historique(Coeur& c,
                                     std::map<std::string, std::optional<EtatEnregistrement>>& lignes);
// The names shown in the history changed: its revision rises and the snapshot is published.
void relever_revision_historique(Coeur& c);
// The number of the call `id`, or of its history line once the call has gone.
std::optional<std::string> numero_appel_ou_ligne(Coeur& c, std::string_view id);

// The mark of a note written on the call `id`: set on its history line (saved, the end going to `fin`),
// else kept until the line comes. Whether the line was marked already, and the save's departure to let go.
// Published.
struct MarqueNote {
    bool deja_marquee = false;
    coffre::EcrivainDiffere::Depart sauvegarde;
};
MarqueNote marquer_note_historique(Coeur& c, const std::string& id, coffre::EcrivainDiffere::Fin fin);
// Takes that mark back from the history line (not saved). Published.
void retirer_note_historique(Coeur& c, std::string_view id);

}  // namespace tarvenn::coeur
