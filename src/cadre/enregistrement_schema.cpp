// The application scheme registered on a web context: each request answered from the source of resources.
#include "cadre/schema_application.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

namespace tarvenn::cadre {
namespace {

// Answers page requests for the application scheme out of a resource source. Registration gives
// WebKit a heap-allocated holder with a shared reference to that source, and each request is then
// parsed, checked for its host, looked up by path and finished with a 200 response or a not-found
// error. The holder lives until WebKit runs the destroy callback registered with it, which keeps
// the source alive for as long as requests can come.
struct DonneesSchema {
    std::shared_ptr<const SourceRessources> source;
};

void repondre(WebKitURISchemeRequest* requete, gpointer donnees) {
    const auto* d = static_cast<const DonneesSchema*>(donnees);
    const char* hote = nullptr;
    const char* uri = webkit_uri_scheme_request_get_uri(requete);
    GUri* analyse = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (analyse) hote = g_uri_get_host(analyse);
    const bool hote_valide = hote && g_ascii_strcasecmp(hote, std::string(hote_application).c_str()) == 0;
    std::optional<Ressource> ressource;
    // A foreign host, an address that does not parse and a null source all leave the optional
    // empty, so they end in the same not-found error as an unknown path.
    if (hote_valide && d->source) {
        const char* chemin = webkit_uri_scheme_request_get_path(requete);
        ressource = d->source->trouver(chemin ? chemin : "/");
    }
    // The host points into the parsed address, so this release has to come after the comparison.
    if (analyse) g_uri_unref(analyse);
    if (!ressource) {
        GError* erreur = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "ressource introuvable");
        webkit_uri_scheme_request_finish_error(requete, erreur);
        g_error_free(erreur);
        return;
    }
    const gsize taille = ressource->contenu.size();
    // The content is copied, because the stream can be read after this function has returned and
    // its local resource is gone.
    GBytes* octets = g_bytes_new(ressource->contenu.data(), taille);
    GInputStream* flux = g_memory_input_stream_new_from_bytes(octets);
    g_bytes_unref(octets);
    WebKitURISchemeResponse* reponse = webkit_uri_scheme_response_new(flux, static_cast<gint64>(taille));
    g_object_unref(flux);
    webkit_uri_scheme_response_set_status(reponse, 200, "OK");
    webkit_uri_scheme_response_set_content_type(reponse, ressource->type.c_str());
    SoupMessageHeaders* en_tetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [nom, valeur] : ressource->en_tetes)
        soup_message_headers_append(en_tetes, nom.c_str(), valeur.c_str());
    // Replacing, not appending, keeps a Content-Type among the resource's own headers from
    // appearing twice. The response then takes ownership of the headers, so they are not freed
    // here.
    soup_message_headers_replace(en_tetes, "Content-Type", ressource->type.c_str());
    webkit_uri_scheme_response_set_http_headers(reponse, en_tetes);
    webkit_uri_scheme_request_finish_with_response(requete, reponse);
    g_object_unref(reponse);
}

}  // namespace

void enregistrer_schema_application(WebKitWebContext* contexte,
                                    std::shared_ptr<const SourceRessources> source) {
    const std::string schema(schema_application);
    webkit_web_context_register_uri_scheme(contexte, schema.c_str(), repondre,
                                           new DonneesSchema{std::move(source)},
                                           [](gpointer d) { delete static_cast<DonneesSchema*>(d); });
    WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte);
    webkit_security_manager_register_uri_scheme_as_secure(securite, schema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, schema.c_str());
}

}  // namespace tarvenn::cadre
