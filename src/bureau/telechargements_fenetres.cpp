// A download's destination is reserved before the web view writes anything: the file is created empty and
// exclusively under the sanitised name (numbered when taken), and the web view then fills that very file.
#include "bureau/telechargements_fenetres.h"

#include "commun/json.h"
#include "messagerie/lecture_pieces.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace tarvenn::bureau {
namespace {

struct SuiviTelechargement {
    cadre::Application* application = nullptr;
    std::filesystem::path reserve;  // the file created for it; empty until its destination is decided
    bool signale = false;           // its failure was told to the page
};

void signaler_echec(SuiviTelechargement& t, const std::string& texte) {
    if (std::exchange(t.signale, true)) return;
    t.application->emettre("message", commun::Json(texte));
}

gboolean sur_destination(WebKitDownload* download, gchar* nom_propose, gpointer donnees) {
    auto& t = *static_cast<SuiviTelechargement*>(donnees);
    auto chemin = messagerie::enregistrer_telechargement(t.application->dossier_donnees(),
                                                         nom_propose ? nom_propose : "", "");
    if (!chemin) {
        signaler_echec(t, chemin.error());
        webkit_download_cancel(download);
        return TRUE;
    }
    t.reserve = *chemin;
    gchar* uri = g_filename_to_uri(chemin->c_str(), nullptr, nullptr);
    if (!uri) {
        std::error_code ec;
        std::filesystem::remove(t.reserve, ec);
        t.reserve.clear();
        signaler_echec(t, messagerie::texte_non_enregistre);
        webkit_download_cancel(download);
        return TRUE;
    }
    // The file is this download's own, created a moment ago: the web view writes into it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void sur_echec(WebKitDownload*, GError*, gpointer donnees) {
    auto& t = *static_cast<SuiviTelechargement*>(donnees);
    if (!t.reserve.empty()) {
        std::error_code ec;
        std::filesystem::remove(t.reserve, ec);
        t.reserve.clear();
    }
    signaler_echec(t, messagerie::texte_non_enregistre);
}

void sur_telechargement(WebKitWebContext*, WebKitDownload* download, gpointer donnees) {
    auto* t = new SuiviTelechargement;
    t->application = static_cast<cadre::Application*>(donnees);
    g_object_set_data_full(G_OBJECT(download), "tarvenn-telechargement", t,
                           [](gpointer p) { delete static_cast<SuiviTelechargement*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(sur_destination), t);
    g_signal_connect(download, "failed", G_CALLBACK(sur_echec), t);
}

}  // namespace

void installer_telechargements(cadre::Application& application) {
    g_signal_connect(application.contexte_web(), "download-started", G_CALLBACK(sur_telechargement),
                     &application);
}

}  // namespace tarvenn::bureau
