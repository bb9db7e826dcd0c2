// A GLib main context of the calling thread's own, its thread default for the object's life: the
// asynchronous calls started meanwhile dispatch there, never on the program's main loop.
#pragma once

#include <glib.h>

namespace tarvenn::natif {

struct ContexteLocal {
    GMainContext* contexte = g_main_context_new();
    ContexteLocal() { g_main_context_push_thread_default(contexte); }
    ContexteLocal(const ContexteLocal&) = delete;
    ContexteLocal& operator=(const ContexteLocal&) = delete;
    ~ContexteLocal() {
        g_main_context_pop_thread_default(contexte);
        g_main_context_unref(contexte);
    }
};

}  // namespace tarvenn::natif
