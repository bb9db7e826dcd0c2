// What the shell's desktop features ask of the neighbouring subsystems (calls, do-not-disturb, comfort,
// engine, directory, practice-management address, start at login), as function objects that start-up fills.
#pragma once

#include "coeur/coeur.h"
#include "reglages/reglages.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::bureau {

struct ServicesBureau {
    // Starts the task that waits for the core and places a call to a number or "sip:" address; not awaited.
    // Empty: the core's own task on the core's runtime.
    std::function<void(coeur::CoeurPartage, std::string numero)> appeler_depuis_lien;
    // Sets do-not-disturb (minutes: none = the default pause), tells the engine, publishes and hands the
    // comfort settings to the switch before it returns; the save of reglages.json goes to the core's writer
    // (`Coeur::ecrivain`), which hands its result to `fin` (the pause is in force whatever it says; a failure
    // is logged either way).
    std::function<void(coeur::Coeur&, bool actif, std::optional<std::uint32_t> minutes,
                       coffre::EcrivainDiffere::Fin fin)>
        regler_ne_pas_deranger;
    // Sends the comfort settings (pause, mobile forwarding) to the switch when they changed or when forced;
    // called after the user changed them, so they go out even while they stand in for settings that did not
    // read.
    std::function<void(coeur::Coeur&, bool force)> appliquer_confort;
    // Starts a new engine supervisor, which replaces the running engine.
    std::function<void(coeur::CoeurPartage)> superviser_moteur;
    // Asks for that replacement once no call is open.
    std::function<void(coeur::Coeur&)> differer_redemarrage;
    // Reloads the firm's directory when the station is linked and the last reload is 60 s old.
    std::function<void(coeur::Coeur&, std::string_view raison)> relire_annuaire_si_permis;
    // Rewrites the engine's ringtone files when their pattern or volume changed.
    std::function<void(coeur::Coeur&)> rafraichir_sonneries;
    // Runs the window system's side of a settings change (shortcuts, mini window) on the main thread, where
    // the window system wants it. Empty: at once, on the calling thread.
    std::function<void(std::function<void()>)> sur_thread_principal;
    // Runs the blocking side of a settings change (the start-at-login entry, read then written with fsync)
    // away from the main thread: on the blocking pool. Empty: at once, on the calling thread.
    std::function<void(std::function<void()>)> hors_thread_principal;
    // Recomputes the tables derived from the directory (call it with no core lock held).
    std::function<void(coeur::Coeur&)> recalculer_annuaire_derive;
    // Whether the vault holds an outside SIP account, a switch account. Empty: none.
    std::function<bool(coeur::Coeur&)> compte_sip_present;
    std::function<bool(coeur::Coeur&)> compte_standard_present;

    // Checks of the settings' members; empty members use the plain rules of `regles_reglages.h`.
    std::function<std::optional<Destinataire>(const Destinataire&)> normaliser_destinataire;
    std::function<bool(std::string_view)> statut_presence_choisissable;

    // Start at login: on, off, or none when it cannot be told; switching it on or off.
    std::function<std::optional<bool>()> autolancement_actif;
    std::function<std::expected<void, std::string>(bool actif)> regler_autolancement;
};

}  // namespace tarvenn::bureau
