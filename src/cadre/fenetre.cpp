// One window: GTK window, web view, the command bridge for "main" and "mini", navigation and permission
// rules (the application's own for its pages, the description's hooks for an outside page).
#include "cadre/fenetre.h"

#include "cadre/application.h"
#include "cadre/pont_script.h"
#include "cadre/principal.h"
#include "commun/json_analyse.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvenn::cadre {
namespace {

// Wraps a WebKit view in a GTK window and routes what its page does back to the application. A
// page message passes the address check, the size bound, the parser and, for framework operations,
// the authorisation hook, then reaches a window operation or the command dispatcher; its answer
// returns through a shared AppelEnAttente. Navigations and permission requests go to the hooks of
// an outside page, or are decided by address. Signal handlers hold a raw pointer to the Fenetre,
// so teardown disconnects them whether the widget or the object goes first.
constexpr const char* nom_canal = "tarvenn";

// One pending page call. Exactly one answer goes back, on the main thread; a reply handle dropped without an
// answer still settles the page's promise.
struct AppelEnAttente {
    // Both handles are strong references taken by the constructor, so the call can outlive the
    // signal handler that received it.
    WebKitScriptMessageReply* reponse;
    JSCContext* contexte;
    // Set by the first answer; the destructor reads it to know whether the page is still waiting.
    std::atomic<bool> repondu{false};

    AppelEnAttente(WebKitScriptMessageReply* r, JSCContext* c)
        : reponse(webkit_script_message_reply_ref(r)), contexte(JSC_CONTEXT(g_object_ref(c))) {}

    // The last owner may let go on any thread, so the release is handed to the main thread. The
    // handles and the flag are copied into the task because this object may be gone when it runs.
    // If no answer was given, the interruption error is sent before the references are dropped.
    ~AppelEnAttente() {
        auto* r = reponse;
        auto* c = contexte;
        const bool fait = repondu.load();
        sur_thread_principal([r, c, fait] {
            if (!fait) envoyer(r, c, R"({"ok":false,"e":"tâche interrompue"})");
            webkit_script_message_reply_unref(r);
            g_object_unref(c);
        });
    }

    static void envoyer(WebKitScriptMessageReply* r, JSCContext* c, const std::string& texte) {
        JSCValue* valeur = jsc_value_new_string(c, texte.c_str());
        webkit_script_message_reply_return_value(r, valeur);
        g_object_unref(valeur);
    }

    // The atomic exchange lets only the first answer through, whichever thread it comes from;
    // later ones are ignored. The page receives an envelope, {"ok":true,"v":…} for a result or
    // {"ok":false,"e":…} for an error.
    void repondre(const ReponseCommande& resultat) {
        if (repondu.exchange(true)) return;
        Json enveloppe =
            resultat ? Json{{"ok", true}, {"v", *resultat}} : Json{{"ok", false}, {"e", resultat.error()}};
        // Invalid UTF-8 in a result is replaced; the default handler would throw and leave the
        // call without its answer.
        std::string texte = enveloppe.dump(-1, ' ', false, Json::error_handler_t::replace);
        // The queued task takes references of its own, so it does not depend on this object still
        // being there when it runs.
        auto* r = webkit_script_message_reply_ref(reponse);
        auto* c = JSC_CONTEXT(g_object_ref(contexte));
        sur_thread_principal([r, c, texte = std::move(texte)] {
            envoyer(r, c, texte);
            webkit_script_message_reply_unref(r);
            g_object_unref(c);
        });
    }
};

}  // namespace

// Text the strict parser rejects becomes a null Json instead of an error, so a command sees it as
// a call without usable arguments.
Json arguments_du_pont(std::string_view texte) {
    // A key given twice stays twice: the readers of the arguments refuse it, where a tree built with one of
    // the values would hide it.
    auto arguments = commun::analyser_json_strict(texte, commun::DoublonsJson::gardes);
    return arguments ? std::move(*arguments) : Json();
}

// The command name runs to the first newline, and the next character gives the form of the body:
// 'a' for JSON arguments, 'o' for a JSON array of byte values. For example "x" + newline +
// "o[1,2]" gives command "x" with the bytes 1 and 2. With no newline, or another mark, the body
// stays a null Json.
MessagePont lire_message_pont(std::string_view texte) {
    MessagePont m{std::string(texte.substr(0, texte.find('\n'))), Json()};
    // Equal sizes mean that no newline was found. Past this point there is one, so size() + 1 is
    // at most the length of the text and substr cannot throw.
    if (m.commande.size() == texte.size()) return m;
    const std::string_view corps = texte.substr(m.commande.size() + 1);
    if (corps.starts_with('a')) {
        m.corps = arguments_du_pont(corps.substr(1));
    } else if (corps.starts_with('o')) {
        const Json valeurs = commun::analyser_json_borne<Json>(corps.substr(1));
        std::vector<std::uint8_t> brut;
        // Elements that fail the test below are skipped without an error: [1,-3,300,2] gives the
        // two bytes 1 and 2. Anything but an array gives an empty byte vector, not a null Json.
        if (valeurs.is_array()) {
            brut.reserve(valeurs.size());
            for (const auto& v : valeurs)
                if (v.is_number_unsigned() && v.get<unsigned>() <= 255) brut.push_back(v.get<std::uint8_t>());
        }
        m.corps = std::move(brut);
    }
    return m;
}

namespace {

// The window operations the page may call on its own window; nothing for the other framework operations.
std::optional<ReponseCommande> operation_fenetre(Fenetre& fenetre, const std::string& nom,
                                                 const CorpsCommande& corps) {
    GtkWindow* w = GTK_WINDOW(fenetre.widget());
    // With the widget already destroyed, the call is reported as not handled and goes on to the
    // dispatcher.
    if (!w) return std::nullopt;
    const Json* args = std::get_if<Json>(&corps);
    if (nom == "plugin:window|set_size") {
        const int largeur = args && args->is_object() ? args->value("largeur", 0) : 0;
        const int hauteur = args && args->is_object() ? args->value("hauteur", 0) : 0;
        // A missing dimension defaults to 0 and is refused here, as is a body that is not a JSON
        // object. Accepted values run from 1 to 10000.
        if (largeur <= 0 || hauteur <= 0 || largeur > 10000 || hauteur > 10000)
            return ReponseCommande(std::unexpected("taille de fenêtre invalide"));
        // Resized about its centre: the page asks for its size when it mounts, and a window that opened
        // centred must stay centred rather than shrink towards its top-left corner.
        gint x = 0, y = 0, ancienne_largeur = 0, ancienne_hauteur = 0;
        const bool visible = gtk_widget_get_visible(GTK_WIDGET(w));
        // The old geometry is read before the resize because the move needs it. A hidden window is
        // only resized.
        if (visible) {
            gtk_window_get_position(w, &x, &y);
            gtk_window_get_size(w, &ancienne_largeur, &ancienne_hauteur);
        }
        gtk_window_resize(w, largeur, hauteur);
        // Half the size difference is added to each coordinate. A window of 800 × 600 at (100,
        // 100) resized to 400 × 300 moves to (300, 250), and its centre stays at (500, 400).
        if (visible)
            gtk_window_move(w, x + (ancienne_largeur - largeur) / 2, y + (ancienne_hauteur - hauteur) / 2);
    } else if (nom == "plugin:window|close") {
        // This acts like the window's close button: it raises delete-event, so sur_suppression can
        // still keep the window open.
        gtk_window_close(w);
    } else if (nom == "plugin:window|hide") {
        fenetre.cacher();
    } else if (nom == "plugin:window|minimize") {
        gtk_window_iconify(w);
    } else if (nom == "plugin:window|start_dragging") {
        // The drag needs the pointer's position on the screen, which the page's message does not
        // carry, so it is read from the seat. Without a pointer device it stays at (0, 0).
        GdkDisplay* affichage = gtk_widget_get_display(fenetre.widget());
        GdkSeat* siege = gdk_display_get_default_seat(affichage);
        gint x = 0, y = 0;
        if (GdkDevice* pointeur = siege ? gdk_seat_get_pointer(siege) : nullptr)
            gdk_device_get_position(pointeur, nullptr, &x, &y);
        gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
    } else {
        // An empty optional means "not a window operation", which is different from an error: the
        // caller passes the call on.
        return std::nullopt;
    }
    return ReponseCommande(Json());
}

// Returns TRUE on every path, telling WebKit that the reply is taken care of, now or later. Each
// refusal answers the page and returns before the command can run.
gboolean sur_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                     gpointer donnees) {
    auto* fenetre = static_cast<Fenetre*>(donnees);
    auto attente = std::make_shared<AppelEnAttente>(reply, jsc_value_get_context(message));
    // Only the application's own page in "main" or "mini" reaches the commands.
    if (!fenetre->a_le_pont() || !Fenetre::adresse_application(webkit_web_view_get_uri(fenetre->vue()))) {
        attente->repondre(std::unexpected("commande refusée : page hors de l'application"));
        return TRUE;
    }
    // Anything but a text (a page that posts without the glue) reads as an empty command, which no one knows.
    MessagePont lu;
    if (jsc_value_is_string(message)) {
        gchar* texte = jsc_value_to_string(message);
        // This view and the name cut from it point into `texte`, so the error text is built, or
        // the message copied into `lu`, before the g_free.
        const std::string_view brut = texte ? texte : "";
        // A command's own bound goes before its body is read: an oversized request costs no parsing.
        const std::string_view nom = brut.substr(0, brut.find('\n'));
        // The bound covers the whole message, name and newline included. A message exactly at the
        // limit passes, and a command without a bound is not limited here.
        if (const auto max = fenetre->application().taille_max_requete(nom); max && brut.size() > *max) {
            attente->repondre(std::unexpected(texte_requete_trop_longue(nom, *max)));
            g_free(texte);
            return TRUE;
        }
        lu = lire_message_pont(brut);
        g_free(texte);
    }
    auto& [commande, corps] = lu;
    // Framework operations need an explicit grant, so an unset hook refuses them all. Other
    // commands go straight to the dispatcher.
    if (commande.starts_with("plugin:")) {
        const auto& autorise = fenetre->application().contexte().autorise;
        if (!autorise || !autorise(commande, fenetre->label(), true)) {
            attente->repondre(std::unexpected("opération refusée : " + commande));
            return TRUE;
        }
        // A granted operation that is not one of the window's own falls through to invoquer.
        if (auto r = operation_fenetre(*fenetre, commande, corps)) {
            attente->repondre(*r);
            return TRUE;
        }
    }
    // The callback shares ownership of the pending call, so the reply handle lives until the
    // command answers. If the callback is dropped unused, the destructor settles the promise.
    fenetre->application().invoquer({fenetre->label(), std::move(commande), std::move(corps)},
                                    [attente](ReponseCommande r) { attente->repondre(r); });
    return TRUE;
}

// "blob:" followed by an address of the application's pages.
bool blob_application(const char* uri) {
    constexpr std::string_view prefixe = "blob:";
    return uri && std::string_view(uri).starts_with(prefixe) &&
           Fenetre::adresse_application(uri + prefixe.size());
}

// TRUE means the decision was settled here; FALSE leaves it to WebKit, as for response decisions
// and for the application's own addresses in a window with the bridge. New windows are refused
// whatever the window shows.
gboolean sur_decision(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer donnees) {
    auto* fenetre = static_cast<Fenetre*>(donnees);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    if (const GardeFenetre* garde = fenetre->garde()) {
        const auto suite =
            garde->navigation ? garde->navigation(uri ? uri : "") : DecisionNavigation::refuser;
        if (suite == DecisionNavigation::suivre) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        // The closing is deferred because the view is still emitting the signal being handled;
        // destroying it here would pull it from under WebKit.
        if (suite == DecisionNavigation::fermer) fenetre->fermer_plus_tard();
        return TRUE;
    }
    if (fenetre->a_le_pont() && !Fenetre::adresse_application(uri)) {
        // A file the page hands over as a blob of its own (a download link) is downloaded, never shown in
        // the page's place; any other address is refused.
        if (blob_application(uri))
            webkit_policy_decision_download(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Display capture is tested before microphone and camera, so a request for the screen is reported
// as `ecran` even if it also carries one of the other flags.
GenrePermission genre_permission(WebKitPermissionRequest* demande) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(demande)) return GenrePermission::autre;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(demande);
    if (webkit_user_media_permission_is_for_display_device(media)) return GenrePermission::ecran;
    if (webkit_user_media_permission_is_for_audio_device(media) ||
        webkit_user_media_permission_is_for_video_device(media))
        return GenrePermission::micro_camera;
    return GenrePermission::autre;
}

// Every request is allowed or denied at once, so none is left pending. Without hooks, only media
// requests, screen capture included, from an application page in a window with the bridge are
// allowed.
gboolean sur_permission(WebKitWebView* vue, WebKitPermissionRequest* demande, gpointer donnees) {
    auto* fenetre = static_cast<Fenetre*>(donnees);
    if (const GardeFenetre* garde = fenetre->garde()) {
        const char* page = webkit_web_view_get_uri(vue);
        if (garde->permission && garde->permission(genre_permission(demande), page ? page : ""))
            webkit_permission_request_allow(demande);
        else
            webkit_permission_request_deny(demande);
        return TRUE;
    }
    const bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(demande);
    if (media && fenetre->a_le_pont() && Fenetre::adresse_application(webkit_web_view_get_uri(vue)))
        webkit_permission_request_allow(demande);
    else
        webkit_permission_request_deny(demande);
    return TRUE;
}

void sur_destruction(GtkWidget*, gpointer donnees) {
    auto* fenetre = static_cast<Fenetre*>(donnees);
    fenetre->widget_detruit();
}

// The window carries the application's identifier, by which the desktop matches it to the program's desktop
// entry (its icon, its name in the task switcher): an X11 property, set once realised so that it is there
// when the window is mapped, or under Wayland the application id of its surface, which exists once it is
// mapped.
void marquer_application(GtkWidget* widget, gpointer identifiant) {
    GdkWindow* fenetre = gtk_widget_get_window(widget);
    const auto* id = static_cast<const char*>(identifiant);
    // There is no GDK window before the widget is realised, and an empty identifier sets nothing.
    if (!fenetre || !*id) return;
#ifdef GDK_WINDOWING_X11
    // The handler runs on both "realize" and "map"; replace mode makes the second run write the
    // same value again. The length is in bytes, without the terminator.
    if (GDK_IS_X11_WINDOW(fenetre))
        gdk_property_change(fenetre, gdk_atom_intern_static_string("_GTK_APPLICATION_ID"),
                            gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(id), static_cast<int>(std::strlen(id)));
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_WINDOW(fenetre)) gdk_wayland_window_set_application_id(fenetre, id);
#endif
}

// Test builds: the certificate of a page's host accepted besides the system authorities.
void accepter_certificat_fenetre(WebKitWebContext* web, const PageExterieure& page) {
    if (!web || !page.certificat_accepte) return;
    GError* erreur = nullptr;
    GTlsCertificate* certificat = g_tls_certificate_new_from_file(page.certificat_accepte->c_str(), &erreur);
    // A file that cannot be loaded is not fatal: the window still opens, with no certificate
    // added.
    if (!certificat) {
        g_clear_error(&erreur);
        return;
    }
    // The exception is limited to this host but recorded on the web context, so it holds for every
    // view that uses the context.
    webkit_web_context_allow_tls_certificate_for_host(web, certificat, page.hote_certificat.c_str());
    g_object_unref(certificat);
}

}  // namespace

bool Fenetre::adresse_application(const char* uri) {
    if (!uri) return false;
    GUri* analyse = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!analyse) return false;
    const char* schema = g_uri_get_scheme(analyse);
    const char* hote = g_uri_get_host(analyse);
    const bool ok = schema && hote &&
                    g_ascii_strcasecmp(schema, std::string(schema_application).c_str()) == 0 &&
                    g_ascii_strcasecmp(hote, std::string(hote_application).c_str()) == 0 &&
                    g_uri_get_port(analyse) == -1 && g_uri_get_userinfo(analyse) == nullptr;
    g_uri_unref(analyse);
    return ok;
}

// The bridge is settled here from the label and the absence of an outside page, so an outside page
// labelled "main" still gets none. Moving the hooks out leaves `exterieure` engaged, so the body
// can still test it and read its address.
Fenetre::Fenetre(Application& application, const DescripteurFenetre& d, std::uint64_t numero,
                 std::optional<PageExterieure> exterieure)
    : application_(application),
      label_(d.label),
      pont_(!exterieure && (d.label == "main" || d.label == "mini")),
      numero_(numero),
      exterieure_(exterieure.has_value()),
      garde_(exterieure ? std::move(exterieure->garde) : GardeFenetre{}) {
    // This reference is kept beside the view's own until the destructor, which needs it to
    // disconnect the message handler.
    contenu_ = webkit_user_content_manager_new();
    if (pont_) {
        webkit_user_content_manager_register_script_message_handler_with_reply(contenu_, nom_canal, nullptr);
        // The detail after "::" has to equal nom_canal, or sur_message would never be called.
        g_signal_connect(contenu_, "script-message-with-reply-received::tarvenn", G_CALLBACK(sur_message),
                         this);
        // Injected at document start, the glue is there before the page's own scripts run;
        // embedded frames do not get it.
        WebKitUserScript* glu =
            webkit_user_script_new(script_pont, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contenu_, glu);
        webkit_user_script_unref(glu);
    }
    // The context and the content manager can only be given at construction, hence g_object_new
    // with properties.
    vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", application.contexte_web(),
                                        "user-content-manager", contenu_, nullptr));
    WebKitSettings* reglages = webkit_web_view_get_settings(vue_);
    webkit_settings_set_enable_media_stream(reglages, TRUE);
    if (exterieure) {
        webkit_settings_set_enable_webrtc(reglages, exterieure->webrtc);
        if (exterieure->peripheriques_factices)
            webkit_settings_set_enable_mock_capture_devices(reglages, TRUE);
        accepter_certificat_fenetre(application.contexte_web(), *exterieure);
    } else {
        webkit_settings_set_javascript_can_access_clipboard(reglages, TRUE);
    }
    g_signal_connect(vue_, "decide-policy", G_CALLBACK(sur_decision), this);
    g_signal_connect(vue_, "permission-request", G_CALLBACK(sur_permission), this);

    fenetre_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The identifier lives in the application's context, which outlives its windows.
    for (const char* signal : {"realize", "map"})
        g_signal_connect(fenetre_, signal, G_CALLBACK(marquer_application),
                         const_cast<char*>(application.contexte().identifiant.c_str()));
    gtk_window_set_title(GTK_WINDOW(fenetre_), d.titre.c_str());
    if (exterieure) gtk_window_set_role(GTK_WINDOW(fenetre_), d.label.c_str());
    // 32 × 32 pixels of 4 channels make 4096 bytes; any other size, empty included, sets no icon.
    // The pixbuf refers to the bytes without copying them, so they must outlive it.
    if (const auto icone = application.contexte().icone; icone.size() == 32 * 32 * 4) {
        GdkPixbuf* image = gdk_pixbuf_new_from_data(icone.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 128,
                                                    nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(fenetre_), image);
        g_object_unref(image);
    }
    gtk_window_set_default_size(GTK_WINDOW(fenetre_), d.largeur, d.hauteur);
    if (d.largeur_min > 0 || d.hauteur_min > 0) {
        GdkGeometry limites{};
        limites.min_width = d.largeur_min;
        limites.min_height = d.hauteur_min;
        gtk_window_set_geometry_hints(GTK_WINDOW(fenetre_), nullptr, &limites, GDK_HINT_MIN_SIZE);
    }
    if (d.centree) gtk_window_set_position(GTK_WINDOW(fenetre_), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(fenetre_), GTK_WIDGET(vue_));
    g_signal_connect(fenetre_, "delete-event", G_CALLBACK(sur_suppression), this);
    g_signal_connect(fenetre_, "destroy", G_CALLBACK(sur_destruction), this);
    // The view is shown now, so montrer only has to show the top-level window.
    gtk_widget_show(GTK_WIDGET(vue_));
    // Loading comes after the handlers are connected, so the first navigation already goes through
    // sur_decision.
    if (exterieure)
        webkit_web_view_load_uri(vue_, exterieure->adresse.c_str());
    else if (!d.page.empty())
        charger(d.page);
    if (d.visible) montrer();
}

// Handlers are disconnected before the widget is destroyed, so widget_detruit does not run on this
// path and neither the `detruite` hook nor the application is notified. If GTK destroyed the
// window earlier, both pointers are null and only the content manager is left to release.
Fenetre::~Fenetre() {
    if (vue_) g_signal_handlers_disconnect_by_data(vue_, this);
    if (fenetre_) {
        g_signal_handlers_disconnect_by_data(fenetre_, this);
        gtk_widget_destroy(fenetre_);
        fenetre_ = nullptr;
    }
    if (contenu_) {
        g_signal_handlers_disconnect_by_data(contenu_, this);
        g_object_unref(contenu_);
    }
}

// TRUE stops GTK from destroying the window, when sur_fermeture_ is set and returns true.
// Otherwise the default handling destroys it and sur_destruction follows.
int Fenetre::sur_suppression(GtkWidget*, void*, void* moi) {
    auto* fenetre = static_cast<Fenetre*>(moi);
    if (fenetre->sur_fermeture_ && fenetre->sur_fermeture_()) return TRUE;
    return FALSE;
}

// Reached when GTK destroys the window while this object is still alive. The pointers are cleared
// before the hook runs, so a call it makes to montrer, cacher or charger does nothing, and a
// second entry returns at once. Nothing touches this object after the last call, which leaves the
// application free to delete it there.
void Fenetre::widget_detruit() {
    if (!fenetre_) return;
    if (vue_) g_signal_handlers_disconnect_by_data(vue_, this);
    fenetre_ = nullptr;
    vue_ = nullptr;
    // The hook is moved out before it is called, so it runs at most once and is not destroyed
    // while running.
    if (auto detruite = std::exchange(garde_.detruite, nullptr)) detruite();
    application_.fenetre_detruite(this);
}

void Fenetre::fermer_plus_tard() {
    application_.fermer_plus_tard(this);
}

// Presenting as well as showing brings forward a window that was already visible, for which show
// alone does nothing.
void Fenetre::montrer() {
    if (!fenetre_) return;
    gtk_widget_show(fenetre_);
    gtk_window_present(GTK_WINDOW(fenetre_));
}

void Fenetre::cacher() {
    if (fenetre_) gtk_widget_hide(fenetre_);
}

// This is GTK's own visibility flag: a minimised or covered window still counts as visible.
bool Fenetre::visible() const {
    return fenetre_ && gtk_widget_get_visible(fenetre_);
}

// One leading slash is dropped, so "index.html" and "/index.html" load the same address; a query
// is kept as given.
void Fenetre::charger(const std::string& page) {
    if (!vue_) return;
    std::string uri = std::string(schema_application) + "://" + std::string(hote_application) + "/";
    uri += page.starts_with('/') ? page.substr(1) : page;
    webkit_web_view_load_uri(vue_, uri.c_str());
}

// Makes the same test as emettre_texte beforehand, so nothing is serialised for a page that cannot
// receive it.
void Fenetre::emettre(const std::string& nom, const Json& donnees) {
    if (!pont_ || !vue_ || !adresse_application(webkit_web_view_get_uri(vue_))) return;
    emettre_texte(nom, donnees.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The event is silently dropped without a bridge, after the window's destruction, or while the
// view is not on an application page. The name and the JSON text travel as arguments, not spliced
// into the script, so they need no escaping.
void Fenetre::emettre_texte(const std::string& nom, const std::string& texte) {
    if (!pont_ || !vue_ || !adresse_application(webkit_web_view_get_uri(vue_))) return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "n", g_variant_new_string(nom.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "p", g_variant_new_string(texte.c_str()));
    // The web view reads the arguments without taking the floating reference: held here and dropped after
    // the call, or every event (a whole snapshot for `etat`) would stay in memory for good.
    GVariant* valeurs = g_variant_ref_sink(g_variant_builder_end(&arguments));
    // The optional chaining makes the call do nothing when the glue object is absent. No callback
    // is given, so a failure in the page is not reported back.
    webkit_web_view_call_async_javascript_function(vue_, "window.__tarvennNatif?.evenement(n, p);", -1,
                                                   valeurs, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(valeurs);
}

}  // namespace tarvenn::cadre
