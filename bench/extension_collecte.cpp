// A web-process extension loaded by memoire_appels only: on the message "banc-collecte" it runs a full,
// synchronous collection of each page's script heap, so that the bench reads what the page keeps.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <set>

// Exported by JavaScriptCore but declared in a private header.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);

namespace {

std::set<WebKitWebPage*> pages;

void page_detruite(gpointer, GObject* page) {
    pages.erase(reinterpret_cast<WebKitWebPage*>(page));
}

void page_creee(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    pages.insert(page);
    g_object_weak_ref(G_OBJECT(page), page_detruite, nullptr);
}

gboolean message(WebKitWebExtension*, WebKitUserMessage* m, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(m), "banc-collecte") != 0) return FALSE;
    for (auto* page : pages) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSGlobalContextRef contexte =
            webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (contexte) JSSynchronousGarbageCollectForDebugging(contexte);
    }
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_creee), nullptr);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(message), nullptr);
}
