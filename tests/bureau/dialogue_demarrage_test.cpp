// The start-up failure dialog under a display: its one button reads "Fermer" whatever the system's language,
// and it ends when the end of the program is asked from another thread (the signals' own), shown or not yet.
#include "bureau/dialogue_demarrage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tarvenn::bureau {
namespace {

void boutons(GtkWidget* w, std::vector<std::string>& libelles) {
    if (GTK_IS_BUTTON(w)) {
        const gchar* l = gtk_button_get_label(GTK_BUTTON(w));
        libelles.emplace_back(l ? l : "");
        return;
    }
    if (GTK_IS_CONTAINER(w)) {
        GList* enfants = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* e = enfants; e; e = e->next)
            boutons(GTK_WIDGET(e->data), libelles);
        g_list_free(enfants);
    }
}

TEST(DialogueDemarrage, BoutonFermerEtFinDemandee) {
    // The system's language would give the toolkit's own button another label.
    g_setenv("LANGUAGE", "en_US", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "pas d'affichage";

    GtkWidget* dialogue = creer_dialogue_echec_demarrage("le dossier est pris");
    std::vector<std::string> libelles;
    boutons(dialogue, libelles);
    EXPECT_EQ(libelles, std::vector<std::string>{"Fermer"});
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialogue)), "Tarvenn Phone");
    gtk_widget_destroy(dialogue);

    // Shown, then the end asked from another thread: the dialog ends without anyone closing it.
    std::thread signal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        fermer_dialogue_demarrage();
    });
    dire_echec_demarrage("le dossier est pris");
    signal.join();

    // Once the end is asked, a dialog shown afterwards does not wait for the user either.
    dire_echec_demarrage("encore");
}

}  // namespace
}  // namespace tarvenn::bureau
