// A web-process extension loaded by memoire_appels only: on the page message "banc-collecte" it runs a full,
// synchronous collection of the page's script heap, so that the bench reads what the page keeps, and answers
// with the script heap's figures after it (JSON: size, capacity, extra memory, objects), the elements of the
// document, and the web process's C allocator (what the toolkit libraries take: in use and held), so that
// the process's anonymous growth can be told apart.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <malloc.h>

#include <string>

// Exported by JavaScriptCore but declared in a private header.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef);

namespace {

double nombre(JSContextRef contexte, JSObjectRef objet, const char* nom) {
    JSStringRef n = JSStringCreateWithUTF8CString(nom);
    JSValueRef v = JSObjectGetProperty(contexte, objet, n, nullptr);
    JSStringRelease(n);
    return v ? JSValueToNumber(contexte, v, nullptr) : -1;
}

// The number of elements in the document.
double elements(JSContextRef contexte) {
    JSStringRef script = JSStringCreateWithUTF8CString("document.getElementsByTagName('*').length");
    JSValueRef v = JSEvaluateScript(contexte, script, nullptr, nullptr, 0, nullptr);
    JSStringRelease(script);
    return v ? JSValueToNumber(contexte, v, nullptr) : -1;
}

gboolean message(WebKitWebPage* page, WebKitUserMessage* m, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(m), "banc-collecte") != 0) return FALSE;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef contexte =
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::string reponse = "{}";
    if (contexte) {
        JSSynchronousGarbageCollectForDebugging(contexte);
        const auto m = ::mallinfo2();
        if (JSObjectRef s = JSGetMemoryUsageStatistics(contexte))
            reponse = "{\"tas\":" + std::to_string(nombre(contexte, s, "heapSize")) +
                      ",\"capacite\":" + std::to_string(nombre(contexte, s, "heapCapacity")) +
                      ",\"hors_tas\":" + std::to_string(nombre(contexte, s, "extraMemorySize")) +
                      ",\"objets\":" + std::to_string(nombre(contexte, s, "objectCount")) +
                      ",\"elements\":" + std::to_string(elements(contexte)) +
                      ",\"malloc_usage\":" + std::to_string(m.uordblks + m.hblkhd) +
                      ",\"malloc_tenu\":" + std::to_string(m.arena + m.hblkhd) + "}";
    }
    webkit_user_message_send_reply(
        m, webkit_user_message_new("banc-collecte", g_variant_new_string(reponse.c_str())));
    return TRUE;
}

void page_creee(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_creee), nullptr);
}
