// The main thread: every window, web-view and tray call happens there. Other threads post their work to it.
#include "cadre/principal.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace tarvenn::cadre {
namespace {
std::atomic<std::thread::id> principal{};
}

void retenir_thread_principal() {
    principal = std::this_thread::get_id();
}

bool sur_le_thread_principal() {
    return principal.load() == std::this_thread::get_id();
}

void sur_thread_principal(std::function<void()> travail) {
    if (sur_le_thread_principal()) {
        travail();
        return;
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            (*static_cast<std::function<void()>*>(d))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(travail)),
        [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

}  // namespace tarvenn::cadre
