// The yardstick for the program's memory at rest: a bare WebKitGTK window showing one empty page, with
// the same toolkit, web view and window size the program uses and nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(fenetre), 1180, 760);
    g_signal_connect(fenetre, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* vue = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(fenetre), vue);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(vue), "<!doctype html><html><body></body></html>",
                              "about:blank");
    gtk_widget_show_all(fenetre);
    gtk_main();
    return 0;
}
