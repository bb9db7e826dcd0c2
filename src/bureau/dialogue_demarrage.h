// The small window that says why the program cannot start, for a user who started it from the desktop and
// reads no standard error. It ends when the user closes it, and when the program is asked to end (SIGTERM or
// SIGINT), which the signals' own thread tells it.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tarvenn::bureau {

inline constexpr const char* titre_echec_demarrage = "Tarvenn Phone ne peut pas démarrer";
inline constexpr const char* bouton_fermer = "Fermer";

// The dialog, not shown: its message, `texte` below it and one button "Fermer" (the toolkit's own would
// follow the system's language).
GtkWidget* creer_dialogue_echec_demarrage(const std::string& texte);

// Shows the dialog and returns once it is closed or `fermer_dialogue_demarrage` was called. Main thread.
void dire_echec_demarrage(const std::string& texte);

// Closes the dialog shown, now or as soon as one is shown, from any thread: once called, no start-up dialog
// waits for the user any more.
void fermer_dialogue_demarrage();

}  // namespace tarvenn::bureau
