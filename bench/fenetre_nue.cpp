// The yardsticks for the program's memory at rest and window start: a bare WebKitGTK window with the same
// toolkit, web view and window size the program uses.
//   fenetre_nue          one empty page and nothing else;
//   fenetre_nue --page   the program's own built page, served from the same embedded table under the same
//                        application scheme, with a bridge that declines every command (the page as it
//                        runs with no native side behind it): what the page costs, apart from what the
//                        program adds.
//   fenetre_nue --page DIR
//                        the page built in DIR (another build's interface/dist, or a page made for a measure by
//                        scripts/pages-memoire) under the same scheme, rules and policy, with the same bridge: what
//                        a change of the page saves, measured beside the page as built.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "cadre/schema_application.h"
#include "dossier_page.h"
#include "interface/table_ressources.h"

namespace {

// The page's bridge: every command answered as refused, so no call waits forever.
gboolean refuser(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reponse, gpointer) {
    JSCValue* texte = jsc_value_new_string(jsc_value_get_context(message),
                                           R"({"ok":false,"e":"aucun programme derrière cette fenêtre"})");
    webkit_script_message_reply_return_value(reponse, texte);
    g_object_unref(texte);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const bool page = argc > 1 && std::strcmp(argv[1], "--page") == 0;
    const char* dossier = page && argc > 2 ? argv[2] : nullptr;
    gtk_init(&argc, &argv);
    GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(fenetre), 1180, 760);
    g_signal_connect(fenetre, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* vue = nullptr;
    if (page) {
        WebKitWebContext* contexte = webkit_web_context_get_default();
        tarvenn::cadre::enregistrer_schema_application(
            contexte, dossier ? tarvenn::banc::source_dossier(dossier) : tarvenn::interface::table_ressources());
        WebKitUserContentManager* contenu = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(contenu, "tarvenn", nullptr);
        g_signal_connect(contenu, "script-message-with-reply-received::tarvenn", G_CALLBACK(refuser),
                         nullptr);
        vue = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte, "user-content-manager",
                                      contenu, nullptr));
        g_object_unref(contenu);
    } else {
        vue = webkit_web_view_new();
    }
    gtk_container_add(GTK_CONTAINER(fenetre), vue);
    if (page)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vue), "tarvenn-app://localhost/");
    else
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(vue), "<!doctype html><html><body></body></html>",
                                  "about:blank");
    gtk_widget_show_all(fenetre);
    gtk_main();
    return 0;
}
