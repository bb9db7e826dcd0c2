// The start-up failure dialog and its closing from another thread.
#include "bureau/dialogue_demarrage.h"

#include <mutex>

namespace tarvenn::bureau {
namespace {

// The dialog being shown, and whether the end was asked (a dialog shown afterwards ends at once).
struct DialogueCourant {
    std::mutex verrou;
    GtkDialog* dialogue = nullptr;
    bool fin = false;
};

DialogueCourant& courant() {
    static DialogueCourant c;
    return c;
}

// Main thread: the dialog shown, if any, answers as closed.
gboolean repondre_fermeture(gpointer) {
    GtkDialog* dialogue = nullptr;
    {
        std::lock_guard garde(courant().verrou);
        dialogue = courant().dialogue;
    }
    if (dialogue) gtk_dialog_response(dialogue, GTK_RESPONSE_CLOSE);
    return G_SOURCE_REMOVE;
}

}  // namespace

GtkWidget* creer_dialogue_echec_demarrage(const std::string& texte) {
    GtkWidget* dialogue = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                 GTK_BUTTONS_NONE, "%s", titre_echec_demarrage);
    gtk_dialog_add_button(GTK_DIALOG(dialogue), bouton_fermer, GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialogue), GTK_RESPONSE_CLOSE);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialogue), "%s", texte.c_str());
    gtk_window_set_title(GTK_WINDOW(dialogue), "Tarvenn Phone");
    gtk_window_set_position(GTK_WINDOW(dialogue), GTK_WIN_POS_CENTER);
    return dialogue;
}

void dire_echec_demarrage(const std::string& texte) {
    GtkWidget* dialogue = creer_dialogue_echec_demarrage(texte);
    {
        std::lock_guard garde(courant().verrou);
        if (courant().fin) {
            gtk_widget_destroy(dialogue);
            return;
        }
        courant().dialogue = GTK_DIALOG(dialogue);
    }
    gtk_dialog_run(GTK_DIALOG(dialogue));
    {
        std::lock_guard garde(courant().verrou);
        courant().dialogue = nullptr;
    }
    gtk_widget_destroy(dialogue);
}

void fermer_dialogue_demarrage() {
    {
        std::lock_guard garde(courant().verrou);
        courant().fin = true;
    }
    // A source of the global default context, which only the main thread turns (gtk_dialog_run's loop
    // among others): never run here, whatever thread this is.
    g_idle_add_full(G_PRIORITY_HIGH, repondre_fermeture, nullptr, nullptr);
}

}  // namespace tarvenn::bureau
