// The tray icon and its menu. Ticking the do-not-disturb item from code blocks its handler, so the program's
// own tick never toggles do-not-disturb again. The indicator library is loaded when the icon is made, after
// the window's first frame, not at the program's start.
#include "bureau/barre.h"

#include "bureau/actions_bureau.h"
#include "cadre/principal.h"
#include "commun/bibliotheque_chargee.h"
#include "interface/configuration.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

namespace tarvenn::bureau {
namespace {

// Builds a tray icon and its GTK menu, calling the indicator library through pointers found at run
// time. `construire_menu_barre` makes the `Barre`, whose `construire` gets the pointers, fills the
// menu and then attaches it to the indicator. A user's choice travels from the "activate" signal
// through a `Choix` to `sur_menu_barre`; the tick setter given to the outputs goes the other way,
// from the program to the check item. `Bureau` is held weakly, so a choice made after it is gone
// does nothing.
struct FonctionsIndicateur {
    // `decltype` does not evaluate its operand: the pointer types come from the library's header
    // without the program calling or linking to the functions.
    decltype(&app_indicator_new) nouveau;
    decltype(&app_indicator_set_title) titre;
    decltype(&app_indicator_set_menu) menu;
    decltype(&app_indicator_set_status) statut;
    decltype(&app_indicator_set_icon_theme_path) chemin_icones;
    decltype(&app_indicator_set_icon_full) icone;
};

// Loaded once; it stays loaded (it registers object types that cannot be unregistered).
const std::expected<FonctionsIndicateur, std::string>& indicateur() {
    // The static is initialised once, and a failure is kept like a success: later calls get the
    // same error without another attempt.
    static const auto fonctions = commun::charger_bibliotheque<FonctionsIndicateur>(
        TARVENN_BIBLIOTHEQUE_INDICATEUR, [](FonctionsIndicateur& f, commun::Liaison& l) {
            // The compiler does not compare the name with the pointer's type, so each pair has to
            // be kept matching by hand.
            l(f.nouveau, "app_indicator_new");
            l(f.titre, "app_indicator_set_title");
            l(f.menu, "app_indicator_set_menu");
            l(f.statut, "app_indicator_set_status");
            l(f.chemin_icones, "app_indicator_set_icon_theme_path");
            l(f.icone, "app_indicator_set_icon_full");
        });
    return fonctions;
}

}  // namespace

class Barre {
  public:
    explicit Barre(std::weak_ptr<Bureau> bureau) : bureau_(std::move(bureau)) {}
    ~Barre() {
        // Either pointer is still null when `construire` stopped early.
        if (indicateur_) g_object_unref(indicateur_);
        if (menu_) g_object_unref(menu_);
        std::error_code e;
        // Removed after the reference to the indicator is dropped, since the indicator takes its
        // picture from this folder. The error-code form keeps a failed removal from throwing out
        // of the destructor.
        if (!dossier_icone_.empty()) std::filesystem::remove_all(dossier_icone_, e);
    }

    // Meant to run once per object. On failure it leaves what it has made in the fields, for the
    // destructor to release.
    std::expected<void, std::string> construire(bool ne_pas_deranger) {
        const auto& f = indicateur();
        if (!f) return std::unexpected("icône de la barre impossible à créer : " + f.error());
        menu_ = GTK_MENU(gtk_menu_new());
        // A new menu has only a floating reference; sinking it gives this object a reference of
        // its own, which the destructor gives back.
        g_object_ref_sink(menu_);
        ajouter(gtk_menu_item_new_with_label("Afficher Tarvenn Phone"), "afficher");
        npd_ = gtk_check_menu_item_new_with_label("Ne pas déranger");
        // Set before the handler is connected, so the starting state is not taken for a user's
        // choice.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(npd_), ne_pas_deranger);
        gestionnaire_npd_ = ajouter(npd_, "npd");
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
        ajouter(gtk_menu_item_new_with_label("Quitter"), "quitter");
        gtk_widget_show_all(GTK_WIDGET(menu_));

        indicateur_ = f->nouveau("tarvenn", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicateur_) return std::unexpected(std::string("icône de la barre impossible à créer"));
        f->titre(indicateur_, "Tarvenn Phone");
        // A failure in there is not reported: the indicator then goes on without its picture.
        poser_icone(*f);
        f->menu(indicateur_, menu_);
        // A new indicator is passive; making it active last shows it with its title, icon and menu
        // already in place.
        f->statut(indicateur_, APP_INDICATOR_STATUS_ACTIVE);
        return {};
    }

    void cocher(bool actif) {
        if (!npd_) return;
        // GTK emits "activate" when the tick changes from code as well. The handler is blocked
        // only around the change, so the user's own clicks get through again right after.
        g_signal_handler_block(npd_, gestionnaire_npd_);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(npd_), actif);
        g_signal_handler_unblock(npd_, gestionnaire_npd_);
    }

  private:
    // What one menu item needs when chosen. Each signal connection owns its own copy, and the weak
    // pointer keeps the menu from prolonging the bureau's life.
    struct Choix {
        std::weak_ptr<Bureau> bureau;
        std::string identifiant;
    };

    static void sur_activation(GtkMenuItem*, gpointer donnees) {
        const auto* choix = static_cast<Choix*>(donnees);
        if (auto bureau = choix->bureau.lock()) sur_menu_barre(*bureau, choix->identifiant);
    }

    gulong ajouter(GtkWidget* element, const char* identifiant) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), element);
        auto* choix = new Choix{bureau_, identifiant};
        return g_signal_connect_data(
            element, "activate", G_CALLBACK(sur_activation), choix,
            [](gpointer d, GClosure*) { delete static_cast<Choix*>(d); }, GConnectFlags(0));
    }

    // The window icon as a PNG file in a private folder that the indicator reads from.
    void poser_icone(const FonctionsIndicateur& f) {
        // The pixbuf made below does not copy the pixels and, with no release function, does not
        // free them: `icone` must stay alive until the image is saved. A row takes 4 bytes per
        // pixel, so a side of 32 would give 128 bytes.
        const auto icone = interface::icone_fenetre();
        gchar* dossier = g_dir_make_tmp("tarvenn-barre-XXXXXX", nullptr);
        if (!dossier) return;
        // Recorded before anything is written, so the destructor removes the folder even if saving
        // the image fails.
        dossier_icone_ = dossier;
        g_free(dossier);
        GdkPixbuf* image =
            gdk_pixbuf_new_from_data(icone.data(), GDK_COLORSPACE_RGB, TRUE, 8, interface::cote_icone,
                                     interface::cote_icone, interface::cote_icone * 4, nullptr, nullptr);
        const std::string fichier = (dossier_icone_ / "tarvenn-phone.png").string();
        const bool ecrit = gdk_pixbuf_save(image, fichier.c_str(), "png", nullptr, nullptr);
        g_object_unref(image);
        if (!ecrit) return;
        // The folder comes first, because the icon is then given by name: "tarvenn-phone" is the
        // file name without ".png".
        f.chemin_icones(indicateur_, dossier_icone_.c_str());
        f.icone(indicateur_, "tarvenn-phone", "Tarvenn Phone");
    }

    std::weak_ptr<Bureau> bureau_;
    GtkMenu* menu_ = nullptr;
    GtkWidget* npd_ = nullptr;
    gulong gestionnaire_npd_ = 0;
    AppIndicator* indicateur_ = nullptr;
    std::filesystem::path dossier_icone_;
};

std::expected<std::shared_ptr<Barre>, std::string> construire_menu_barre(std::weak_ptr<Bureau> bureau,
                                                                         SortiesApplication& sorties,
                                                                         bool ne_pas_deranger) {
    auto barre = std::make_shared<Barre>(std::move(bureau));
    // On failure the only owner goes away here, and the destructor releases what was built; the
    // outputs are bound only to a finished icon.
    if (auto r = barre->construire(ne_pas_deranger); !r) return std::unexpected(r.error());
    // The outputs keep the icon alive for as long as the desktop features exist.
    sorties.definir_coche([barre](bool actif) { barre->cocher(actif); });
    return barre;
}

}  // namespace tarvenn::bureau
