// Account module: the wipe of everything the previous account left on the device when another account signs
// in, the registration of the wipe hooks other subsystems give at start-up, and the emptying of the local
// history, which other commands also use.
#pragma once

#include "cadre/etats.h"
#include "coeur/coeur.h"
#include "coffre/fichier_scelle.h"
#include "compte/etat_compte.h"

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::compte {

// One note kept on the device when the practice-management relay could not take it.
struct NoteLocale {
    std::string id_appel;
    std::optional<std::string> numero;
    std::string texte;
    std::string cree_le;
};

// The secrets the wipe deletes after its hooks, in that order; the two lock-code items go before them, with
// the wipe's first step. The local key is then made anew (coffre/cle_locale.h).
inline constexpr std::array<const char*, 11> secrets_effaces = {
    "dorsaline-poste", "compte-sip",        "compte-standard", "dorsaline-identification",
    "occupant-poste",  "turn-mot-de-passe", "session-mobile",  "cle-e2e",
    "session-e2e",     "cle-appareil-v1",   "compte-titulaire"};

// Start-up: adds a wipe hook after those already registered. Hooks run in registration order, with no lock
// held, at the start of the wipe; the first failure stops it. Setup registers the end-to-end erasure, then
// `rappel_effacer_cle_appareil`.
void ajouter_rappel_effacement(coeur::Coeur& c, coeur::RappelEffacement rappel);

// The hook that erases the device key through the native services (weakly held: once the application's
// states are gone it answers "Services du téléphone indisponibles.").
coeur::RappelEffacement rappel_effacer_cle_appareil(std::weak_ptr<cadre::EtatsApplication> etats);

// The mark of a wipe begun and not finished, in the data folder: written and flushed before the wipe's first
// step, removed after its last. Found at start, it tells of a wipe cut short (the program killed, the
// computer stopped, a step that failed): the core is then built without any of the account's records, and
// the wipe is done again once its hooks are registered (`reprendre_effacement`).
inline constexpr std::string_view nom_marque_effacement = "effacement-en-cours";

// Whether the mark lies in `dossier_donnees`.
bool effacement_interrompu(const std::filesystem::path& dossier_donnees);

// Start-up, once the wipe hooks are registered and before anything is shown: a wipe cut short is done again
// from its first step (every step repeats harmlessly). Nothing when none was cut short; else the wipe's
// result, logged too (a failure leaves the mark for the next start or the next sign-in).
std::optional<std::expected<void, std::string>> reprendre_effacement(coeur::Coeur& c);

// The whole wipe: its mark (a failure to write it stops the wipe before anything is removed), the lock code,
// hooks, the eleven secrets, a new local key stored, the account's calls ended (hung up through the engine,
// then ended in the core and gone from its table), the engine stopped and the core's account records
// emptied, the new key put in force, the end-to-end folder, the engine folder, the recording folders, what every module keeps of the account (the core event
// `EffacementCompte`, raised before the engine stops and once it has), then the history, notes and name
// journal, published; the account's files that could not be emptied (one that does not read, a full disk)
// are removed, so are the copies of them set aside at an earlier start with the notices naming them, and the
// mark goes last. Success, or the first error text of the mark, the lock code, a hook, a secret deletion or
// the new key's storing (which stop the wipe there), or of a folder or file removal (the other steps are
// done); earlier steps stay done and the mark stays. A success leaves every file of the account empty or
// gone.
std::expected<void, std::string> effacer_donnees_compte(coeur::Coeur& c);

// The notes as a compact JSON array, sealed and written atomically to `cible`.
std::expected<void, std::string> ecrire_notes_locales(const FichierScelle& cible,
                                                      const std::vector<NoteLocale>& notes);

}  // namespace tarvenn::compte
