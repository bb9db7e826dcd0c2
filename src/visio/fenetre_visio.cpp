// The room window on GTK and WebKitGTK. The page never gets a bridge to the native side; the room's address
// (which may carry the key part) is never written to the journal.
#include "visio/fenetre_visio.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "cadre/principal.h"
#include "visio/erreurs_visio.h"
#include "visio/lien_salle.h"
#include "visio/salle_visio.h"

namespace tarvenn::visio {

namespace {

// One room window and what its hooks hold. Lives from its creation until just after its destruction.
struct DonneesFenetre {
    ContexteVisioPartage contexte;
    std::string origine;
    std::optional<std::string> appel;
    uint64_t generation = 0;
    GtkWidget* fenetre = nullptr;
    WebKitWebView* vue = nullptr;
};

// The room window now open, if any (main thread only).
DonneesFenetre* fenetre_courante = nullptr;

std::string chemin_sans_barres_finales(std::string chemin) {
    while (chemin.ends_with('/'))
        chemin.pop_back();
    return chemin;
}

// Closes (not destroys) the room window of that generation if it is still the one open.
gboolean fermer_plus_tard(gpointer generation) {
    const auto g = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(generation));
    if (fenetre_courante && fenetre_courante->generation == g && fenetre_courante->fenetre)
        gtk_window_close(GTK_WINDOW(fenetre_courante->fenetre));
    return G_SOURCE_REMOVE;
}

// Whether the room window may follow a navigation to `uri`.
bool navigation_fenetre_visio(DonneesFenetre& d, const char* uri) {
    auto adresse = uri ? analyser_adresse(uri) : std::nullopt;
    auto& c = d.contexte->coeur();
    if (adresse && adresse->origine == d.origine) {
        if (chemin_sans_barres_finales(adresse->chemin) != "/v/fin") return true;
        fermer_fenetre_visio(c, true, d.generation);
        signaler_visio_fermee(*d.contexte, d.appel);
        g_idle_add(fermer_plus_tard, reinterpret_cast<gpointer>(static_cast<uintptr_t>(d.generation)));
        return false;
    }
    if (adresse && adresse->schema == "https" && c.hote) c.hote->ouvrir_navigateur(uri);
    return false;
}

gboolean sur_decision(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer donnees) {
    auto* d = static_cast<DonneesFenetre*>(donnees);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (navigation_fenetre_visio(*d, uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean sur_permission(WebKitWebView* vue, WebKitPermissionRequest* demande, gpointer donnees) {
    auto* d = static_cast<DonneesFenetre*>(donnees);
    bool permis = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(demande)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(demande);
        const bool micro_ou_camera = (webkit_user_media_permission_is_for_audio_device(media) ||
                                      webkit_user_media_permission_is_for_video_device(media)) &&
                                     !webkit_user_media_permission_is_for_display_device(media);
        const char* uri = webkit_web_view_get_uri(vue);
        auto adresse = uri ? analyser_adresse(uri) : std::nullopt;
        permis = micro_ou_camera && adresse && adresse->origine == d->origine;
    }
    if (permis)
        webkit_permission_request_allow(demande);
    else
        webkit_permission_request_deny(demande);
    return TRUE;
}

GtkWidget* sur_creation(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

gboolean liberer_plus_tard(gpointer donnees) {
    delete static_cast<DonneesFenetre*>(donnees);
    return G_SOURCE_REMOVE;
}

void sur_destruction(GtkWidget*, gpointer donnees) {
    auto* d = static_cast<DonneesFenetre*>(donnees);
    if (fenetre_courante == d) fenetre_courante = nullptr;
    if (d->vue) g_signal_handlers_disconnect_by_data(d->vue, d);
    auto contexte = d->contexte;
    if (auto* runtime = contexte->coeur().runtime) runtime->lancer(raccrocher_visio(contexte));
    fermer_fenetre_visio(contexte->coeur(), true, d->generation);
    signaler_visio_fermee(*contexte, d->appel);
    d->fenetre = nullptr;
    d->vue = nullptr;
    g_idle_add(liberer_plus_tard, d);
}

WebKitWebContext* contexte_web(cadre::Application* application) {
    return application ? application->contexte_web() : webkit_web_context_get_default();
}

void accepter_certificat_essai(WebKitWebContext* web, const ContexteVisio& contexte,
                               const std::string& hote) {
    const auto& fichier = contexte.configuration.certificat_essai_fenetre;
    if (!fichier) return;
    GError* erreur = nullptr;
    GTlsCertificate* certificat = g_tls_certificate_new_from_file(fichier->c_str(), &erreur);
    if (!certificat) {
        if (erreur) g_error_free(erreur);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(web, certificat, hote.c_str());
    g_object_unref(certificat);
}

}  // namespace

bool fenetre_visio_existe() {
    return fenetre_courante != nullptr;
}

std::optional<std::string> ouvrir_fenetre_visio(cadre::Application* application,
                                                ContexteVisioPartage contexte, const std::string& lien,
                                                const std::optional<std::string>& appel, bool audio_seul) {
    auto& c = contexte->coeur();
    auto salle = analyser_lien_salle(lien, contexte->configuration.hotes_visio);
    if (!salle) return std::string(texte_lien_refuse);
    if (auto refus = refus_appel_telephonique(c)) return refus;
    const std::string adresse = adresse_fenetre_visio(*salle, audio_seul);
    if (!analyser_adresse(adresse) || salle->origine.empty()) return std::string(texte_lien_refuse);
    if (!cadre::sur_le_thread_principal())
        return fmt::format(fmt::runtime(texte_fenetre_ne_s_ouvre_pas), "pas d'affichage");

    if (fenetre_courante && fenetre_courante->fenetre) gtk_widget_destroy(fenetre_courante->fenetre);
    const uint64_t generation = nouvelle_generation_visio(c);

    WebKitWebContext* web = contexte_web(application);
    if (!web) {
        fermer_fenetre_visio(c, true, generation);
        return fmt::format(fmt::runtime(texte_fenetre_ne_s_ouvre_pas), "contexte web indisponible");
    }
    accepter_certificat_essai(web, *contexte, salle->hote);

    auto* d = new DonneesFenetre{contexte, salle->origine, appel, generation, nullptr, nullptr};
    d->vue = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, nullptr));
    GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!d->vue || !fenetre) {
        if (fenetre) gtk_widget_destroy(fenetre);
        delete d;
        fermer_fenetre_visio(c, true, generation);
        return fmt::format(fmt::runtime(texte_fenetre_ne_s_ouvre_pas), "création impossible");
    }
    d->fenetre = fenetre;
    WebKitSettings* reglages = webkit_web_view_get_settings(d->vue);
    webkit_settings_set_enable_media_stream(reglages, TRUE);
    webkit_settings_set_enable_webrtc(reglages, TRUE);
    if (contexte->configuration.peripheriques_essai)
        webkit_settings_set_enable_mock_capture_devices(reglages, TRUE);
    g_signal_connect(d->vue, "decide-policy", G_CALLBACK(sur_decision), d);
    g_signal_connect(d->vue, "permission-request", G_CALLBACK(sur_permission), d);
    g_signal_connect(d->vue, "create", G_CALLBACK(sur_creation), d);

    gtk_window_set_title(GTK_WINDOW(fenetre), titre_fenetre_visio);
    gtk_window_set_role(GTK_WINDOW(fenetre), label_fenetre_visio);
    gtk_window_set_default_size(GTK_WINDOW(fenetre), 1100, 720);
    GdkGeometry limites{};
    limites.min_width = 420;
    limites.min_height = 360;
    gtk_window_set_geometry_hints(GTK_WINDOW(fenetre), nullptr, &limites, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(fenetre), GTK_WIDGET(d->vue));
    g_signal_connect(fenetre, "destroy", G_CALLBACK(sur_destruction), d);
    fenetre_courante = d;
    webkit_web_view_load_uri(d->vue, adresse.c_str());
    gtk_widget_show_all(fenetre);
    gtk_window_present(GTK_WINDOW(fenetre));
    return std::nullopt;
}

asio::awaitable<std::optional<std::string>> fermer_salle_visio(ContexteVisioPartage contexte) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [](auto gestionnaire) {
            auto executeur = asio::get_associated_executor(gestionnaire);
            auto porte = std::make_shared<decltype(gestionnaire)>(std::move(gestionnaire));
            cadre::sur_thread_principal([porte, executeur] {
                if (fenetre_courante && fenetre_courante->fenetre)
                    gtk_widget_destroy(fenetre_courante->fenetre);
                asio::post(executeur, std::move(*porte));
            });
        },
        asio::use_awaitable);
    fermer_fenetre_visio(contexte->coeur(), false, 0);
    co_return std::nullopt;
}

void enregistrer_commandes_salle_visio(commandes::Repartiteur& r, ContexteVisioPartage contexte,
                                       cadre::Application* application) {
    using cadre::ReponseCommande;
    using commandes::Arguments;
    using commandes::ContexteCommande;
    r.enregistrer("ouvrir_salle_visio",
                  [contexte, application](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
                      // natif, accesUrl, accesJeton, nom and actions are accepted and play no part.
                      auto refus = ouvrir_fenetre_visio(application, contexte, a.requis<std::string>("lien"),
                                                        a.optionnel<std::string>("appel"),
                                                        a.optionnel<bool>("audioSeul").value_or(false));
                      if (refus) return std::unexpected(*refus);
                      return cadre::Json();
                  });
    r.enregistrer("salle_visio_ouverte",
                  [contexte](const ContexteCommande&, const Arguments&) -> ReponseCommande {
                      return cadre::Json(salle_visio_ouverte(contexte->coeur()));
                  });
    r.enregistrer("fermer_salle_visio",
                  [contexte](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
                      auto ctx = contexte;
                      auto fermeture = fermer_salle_visio(ctx);
                      auto refus = co_await std::move(fermeture);
                      if (refus) co_return std::unexpected(*refus);
                      co_return cadre::Json();
                  });
}

}  // namespace tarvenn::visio
