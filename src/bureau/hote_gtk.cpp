// The desktop host on GTK.
#include "bureau/hote_gtk.h"

#include <gtk/gtk.h>

#include "bureau/ouvreur.h"
#include "bureau/telechargements_fenetres.h"
#include "cadre/fenetre.h"
#include "cadre/principal.h"
#include "commun/url.h"

namespace tarvenn::bureau {

bool instantane_sonne(const coeur::Instantane& instantane) {
    if (instantane.ne_pas_deranger) return false;
    // One ringing call is enough, whatever phase the others are in; an empty call list does not
    // ring.
    for (const auto& appel : instantane.appels)
        if (appel.phase == coeur::PhaseAppel::sonne) return true;
    return false;
}

std::optional<std::string> adresse_navigateur(std::string_view url) {
    auto lue = commun::analyser_url(url);
    if (!lue) return std::nullopt;
    // An http address to an outside host yields nothing, while http to localhost passes. The
    // serialised form is returned rather than the caller's text, so the browser receives exactly
    // the address that was checked.
    if (lue->schema == "https" || (lue->schema == "http" && commun::hote_local(*lue))) return lue->serialisee;
    return std::nullopt;
}

HoteGtk::HoteGtk(cadre::Application& application, std::shared_ptr<Notifications> notifications)
    : application_(&application), notifications_(std::move(notifications)) {
    installer_telechargements(application);
}

// The lock is held through the emission, so detacher cannot clear the application halfway. It is
// not recursive: nothing called synchronously from here may come back to a method that takes it.
void HoteGtk::emettre(const std::string& nom, const commun::Json& donnees) {
    std::lock_guard garde(verrou_);
    if (application_) application_->emettre(nom, donnees);
}

// Hands out a copy of the pointer, so callers work on the notifications without the lock and the
// object stays alive even if definir_notifications replaces it meanwhile.
std::shared_ptr<Notifications> HoteGtk::notifications() {
    std::lock_guard garde(verrou_);
    return notifications_;
}

void HoteGtk::definir_notifications(std::shared_ptr<Notifications> notifications) {
    std::lock_guard garde(verrou_);
    notifications_ = std::move(notifications);
}

// Waits for an emission in progress. Work already posted to the main thread tests the pointer
// again when it runs and then does nothing.
void HoteGtk::detacher() {
    std::lock_guard garde(verrou_);
    application_ = nullptr;
}

void HoteGtk::diffuser_etat(const coeur::Instantane& instantane, std::string_view texte) {
    {
        std::lock_guard garde(verrou_);
        if (application_) application_->emettre_texte("etat", std::string(texte));
    }

    const bool sonne = instantane_sonne(instantane);
    {
        std::lock_guard garde(verrou_sonnerie_);
        // The exchange stores the new value and returns the old one, so only a change goes
        // further: of the snapshots false, true, true, false, the second and the fourth touch the
        // window.
        if (std::exchange(sonnerie_montree_, sonne) == sonne) return;
    }
    // Posted without holding the lock: on the main thread the work runs at once and takes it.
    cadre::sur_thread_principal([this, sonne] {
        std::lock_guard garde(verrou_);
        if (!application_) return;
        auto* fenetre = application_->fenetre("main");
        if (!fenetre || !fenetre->widget()) return;
        auto* w = GTK_WINDOW(fenetre->widget());
        gtk_window_set_keep_above(w, sonne);
        gtk_window_set_urgency_hint(w, sonne);
    });
}

void HoteGtk::diffuser_message(std::string_view texte) {
    emettre("message", commun::Json(std::string(texte)));
}

void HoteGtk::afficher_notification(std::string_view titre, std::string_view texte) {
    if (auto n = notifications()) n->afficher_notification(titre, texte);
}

void HoteGtk::afficher_appel_entrant(std::string_view titre, std::string_view texte) {
    if (auto n = notifications()) n->afficher_appel_entrant(titre, texte);
}

void HoteGtk::retirer_notifications() {
    if (auto n = notifications()) n->retirer_notifications();
}

void HoteGtk::notifier_message_fil(std::optional<std::string_view> fil, std::string_view titre,
                                   std::string_view texte) {
    // The view is copied into an owned string because the notification layer takes one as its key;
    // no thread stays no key, which gives a plain notification.
    if (auto n = notifications())
        n->notifier_message_fil(fil ? std::optional<std::string>(*fil) : std::nullopt, titre, texte);
}

void HoteGtk::diffuser_ouvrir_fil(std::string_view fil) {
    emettre("ouvrir_fil", commun::Json(std::string(fil)));
}

void HoteGtk::ouvrir_navigateur(std::string_view url) {
    auto adresse = adresse_navigateur(url);
    if (!adresse) return;
    // The application's states are read under the lock, so the opener is looked up and used before
    // detacher can finish. A failed opening is dropped.
    std::lock_guard garde(verrou_);
    if (!application_) return;
    (void)ouvreur(application_->etats())->ouvrir(*adresse);
}

void HoteGtk::montrer_application() {
    cadre::sur_thread_principal([this] {
        std::lock_guard garde(verrou_);
        if (!application_) return;
        if (auto* fenetre = application_->fenetre("main")) {
            if (fenetre->widget()) gtk_window_deiconify(GTK_WINDOW(fenetre->widget()));
            fenetre->montrer();
        }
    });
}

}  // namespace tarvenn::bureau
