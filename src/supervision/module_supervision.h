// The supervision module's records attached to the core, and its reactions to the core's call events: a
// call the engine closed before the core knew it asks for a probe of the switch's SIP flow; an incoming call
// on an account asks the presence boards of the firms not yet read and, while calls ring through the
// switch, the transfer note. Its part of the snapshot is the switch account's view: configured or not, its
// identity, its registration, whether it registers encrypted, and the station record the switch gave; and
// the outside SIP account's: configured or not, its identity and its registration.
//
// The start counter sits beside the records, read and raised atomically: a run checks it as the core installs
// its engine, under the core's lock, and every retirement that takes the engine away raises the counter under
// that same lock (coeur::installer_moteur, coeur::prendre_moteur); a run's change of an account's view is
// made under that view's lock while the counter holds; a write of the engine's files is made under
// the supervision's lock while the counter holds, and a retirement waits for such a write to end
// (`attendre_ecritures`) before it removes or rewrites those files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coeur/instantane.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "coffre/ecriture_atomique.h"
#include "commun/boite.h"
#include "supervision/etat_supervision.h"
#include "supervision/marques_flux.h"

namespace tarvenn::moteur {
class MoteurSip;
struct CompteSip;
}  // namespace tarvenn::moteur

namespace tarvenn::supervision {

class ModuleSupervision {
  public:
    ModuleSupervision(coeur::Coeur& c, coeur::ModulesCoeur& modules);

    // The start counter: a run retires when it changes.
    uint64_t generation() const { return generation_.load(); }
    // Raises the counter; hands back the new value, the number of a run that starts. Safe under any lock.
    uint64_t relever_generation() { return generation_.fetch_add(1) + 1; }
    // Returns once a write made under `ecrire_sous_generation` for a run now retired has ended. Call it with
    // no lock held, after `relever_generation`.
    void attendre_ecritures() { (void)etat.verrouiller(); }
    // Runs `ecrire` under the supervision's lock while run `numero` still holds; false when it no longer
    // does (nothing written).
    bool ecrire_sous_generation(uint64_t numero, const std::function<void()>& ecrire);

  private:
    friend struct AccesSupervision;

    std::atomic<uint64_t> generation_{0};
    // The engine supervision: the switch account as registered, the encryption blocks, the running
    // engine's trust and tone folder, the hooks.
    coeur::Protege<EtatSupervision> etat;
    // The supervision of the switch's SIP flow.
    coeur::Protege<commun::Boite<MarquesFlux>> marques_flux;
    // The switch account's view. Taken alone; a save of the station record is ranked under it.
    coeur::Protege<coeur::VueStandard> vue;
    // The outside SIP account's views. Taken alone.
    coeur::Protege<coeur::VuesCompteSip> compte_sip;
};

// Attached at start with the program's list of modules.
ModuleSupervision& module_supervision(coeur::Coeur& c);
// The switch account's view: a copy, and whether an account is configured; each under its lock alone.
coeur::VueStandard copie_vue_standard(coeur::Coeur& c);
bool standard_configure(coeur::Coeur& c);
// Start-up: the view read from the previous run's files, before anything reads it.
void installer_vue_standard(coeur::Coeur& c, coeur::VueStandard vue);
// Start-up: the station record kept by the previous run. Does not publish.
void installer_fiche_standard(coeur::Coeur& c, coeur::FichePoste fiche);
// Changes the station record under its view's lock, where its save is ranked (`changer` returns whether it
// changed anything). Does not publish.
bool changer_fiche_standard(coeur::Coeur& c,
                            const std::function<bool(std::optional<coeur::FichePoste>&)>& changer);
// The switch account's registered address, none without one.
std::optional<std::string> aor_standard(coeur::Coeur& c);
// The switch account is forgotten: its registered address (handed back) and its view go; the station
// record's file is ranked for removal after every save of it decided before.
struct OubliStandard {
    std::optional<std::string> aor;
    coffre::RangEcriture retrait_fiche;
};
OubliStandard oublier_vue_standard(coeur::Coeur& c);
// A re-registration is forced now: the view shows it registering (published) and the time is kept. Hands
// back the registered address.
std::optional<std::string> noter_reinscription_forcee(coeur::Coeur& c);
// When the last forced re-registration started (monotonic ms), none before one.
std::optional<uint64_t> derniere_reinscription_forcee(coeur::Coeur& c);
// Start-up: the engine's first start waits on `attente` (the orphan engines stopping).
void attendre_avant_demarrage(coeur::Coeur& c, std::function<void()> attente);
// Whether a restart was put off until no call is open; the request is taken.
bool prendre_redemarrage_differe(coeur::Coeur& c);

// The engine restarts at the first supervision round that finds no call open.
void differer_redemarrage(coeur::Coeur& c);

// The outside SIP account's views: a copy, and whether an account is configured; each under its lock alone.
coeur::VuesCompteSip copie_vues_compte_sip(coeur::Coeur& c);
bool compte_sip_configure(coeur::Coeur& c);
// Start-up: the views read from the previous run's files, before anything reads them.
void installer_vues_compte_sip(coeur::Coeur& c, coeur::VuesCompteSip vues);
// The outside account `compte` is configured: its view, and its domain in the core's calls' table. Does not
// publish.
void installer_compte_sip(coeur::Coeur& c, const moteur::CompteSip& compte);
// The outside account is forgotten: its views and its domain go. Does not publish.
void oublier_compte_sip(coeur::Coeur& c);

// Retires every run: raises the counter and takes the engine away from the core under the core's lock, then
// waits for the retired runs' file writes to end. The engine handed back is the caller's to stop, with no
// lock held. Nothing is published.
std::shared_ptr<moteur::MoteurSip> retirer_moteur(coeur::Coeur& c);

}  // namespace tarvenn::supervision
