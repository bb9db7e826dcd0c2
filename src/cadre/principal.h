// The main thread: every window, web-view and tray call happens there. Other threads post their work to it.
#pragma once

#include <functional>

namespace tarvenn::cadre {

// Marks the calling thread as the main thread (done when the application is built).
void retenir_thread_principal();
bool sur_le_thread_principal();
// Runs `travail` on the main thread: at once when called there, else from the main loop as soon as it can.
void sur_thread_principal(std::function<void()> travail);

}  // namespace tarvenn::cadre
