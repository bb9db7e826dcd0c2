// Window calls go to the main thread; the badge signal and the events may leave from any thread.
#include "bureau/sorties_application.h"

#include "cadre/fenetre.h"
#include "cadre/principal.h"

#include <gtk/gtk.h>

namespace tarvenn::bureau {
namespace {

// Carries the shell's requests to the GTK application, whose pointer is shared between threads
// under verrou_. Requests that change an existing window are posted to the main thread through
// sur_application, while events, quitting and the existence queries use the pointer at once with
// the lock held. Until attacher has given an application, they do nothing or answer false, and
// creer_mini returns an error.
GtkWindow* fenetre_gtk(cadre::Application& application, std::string_view label) {
    auto* f = application.fenetre(label);
    return f && f->widget() ? GTK_WINDOW(f->widget()) : nullptr;
}

}  // namespace

void SortiesApplication::attacher(cadre::Application* application) {
    std::lock_guard garde(verrou_);
    application_ = application;
}

void SortiesApplication::definir_coche(std::function<void(bool)> cocher) {
    std::lock_guard garde(verrou_);
    cocher_ = std::move(cocher);
}

void SortiesApplication::sur_application(std::function<void(cadre::Application&)> travail) {
    // The task keeps a bare `this`, so this object must outlive the tasks still queued.
    cadre::sur_thread_principal([this, travail = std::move(travail)] {
        cadre::Application* application = nullptr;
        {
            std::lock_guard garde(verrou_);
            // Read when the task runs, not when it is posted, so work queued before a detach is
            // dropped. The lock is released before `travail`, which may then call methods that
            // take it.
            application = application_;
        }
        if (application) travail(*application);
    });
}

void SortiesApplication::montrer_principale() {
    sur_application([](cadre::Application& a) {
        if (auto* w = fenetre_gtk(a, "main")) {
            gtk_window_deiconify(w);
            a.fenetre("main")->montrer();
        }
    });
}

void SortiesApplication::cacher_principale() {
    sur_application([](cadre::Application& a) {
        if (auto* f = a.fenetre("main")) f->cacher();
    });
}

void SortiesApplication::emettre(const std::string& nom, const commun::Json& donnees) {
    // Held through the call, so attacher cannot swap the application meanwhile; the mutex is not
    // recursive, so nothing called from here may come back to this object on the same thread.
    std::lock_guard garde(verrou_);
    if (application_) application_->emettre(nom, donnees);
}

void SortiesApplication::quitter(int code) {
    std::lock_guard garde(verrou_);
    if (application_) application_->quitter(code);
}

bool SortiesApplication::mini_existe() {
    std::lock_guard garde(verrou_);
    // An entry whose widget is gone counts as no window.
    return application_ && fenetre_gtk(*application_, "mini");
}

void SortiesApplication::montrer_mini() {
    sur_application([](cadre::Application& a) {
        if (auto* f = a.fenetre("mini")) f->montrer();
    });
}

std::expected<void, std::string> SortiesApplication::creer_mini(bool toujours_dessus) {
    // Works on the calling thread because the result is returned to the caller; as it touches GTK
    // directly, that must be the main thread.
    cadre::Application* application = nullptr;
    {
        std::lock_guard garde(verrou_);
        application = application_;
    }
    if (!application) return std::unexpected(std::string("application non démarrée"));
    // A window whose widget is gone is forgotten first, so a closed mini window is made anew.
    if (auto* f = application->fenetre("mini"); f && !f->widget()) application->fermer_fenetre("mini");
    cadre::DescripteurFenetre d;
    d.label = "mini";
    d.titre = titre_mini;
    d.page = "index.html?vue=mini";
    d.largeur = 320;
    d.hauteur = 72;
    // Created hidden so that size, decoration and stacking are set before it first appears.
    d.visible = false;
    auto fenetre = application->creer_fenetre(d);
    if (!fenetre) return std::unexpected(fenetre.error());
    GtkWindow* w = GTK_WINDOW((*fenetre)->widget());
    gtk_window_set_resizable(w, FALSE);
    // A window that cannot be resized takes its requested size, so the 320 by 72 is asked for here
    // as well.
    gtk_widget_set_size_request(GTK_WIDGET(w), 320, 72);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_keep_above(w, toujours_dessus);
    (*fenetre)->montrer();
    return {};
}

void SortiesApplication::fermer_mini() {
    sur_application([](cadre::Application& a) { a.fermer_fenetre("mini"); });
}

void SortiesApplication::mini_au_dessus(bool dessus) {
    sur_application([dessus](cadre::Application& a) {
        if (auto* w = fenetre_gtk(a, "mini")) gtk_window_set_keep_above(w, dessus);
    });
}

bool SortiesApplication::une_fenetre() {
    std::lock_guard garde(verrou_);
    if (!application_) return false;
    return application_->une_fenetre_ouverte();
}

void SortiesApplication::pastille(std::uint32_t nombre) {
    signaler_pastille_lanceur(nombre);
}

void SortiesApplication::cocher_ne_pas_deranger(bool actif) {
    std::function<void(bool)> cocher;
    {
        std::lock_guard garde(verrou_);
        // Copied under the lock and called outside it: the queued task keeps its own handler even
        // if definir_coche replaces it meanwhile.
        cocher = cocher_;
    }
    if (cocher) cadre::sur_thread_principal([cocher, actif] { cocher(actif); });
}

}  // namespace tarvenn::bureau
