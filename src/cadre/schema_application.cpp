// The application scheme "tarvenn-app://localhost/": pages and assets answered from the embedded table.
#include "cadre/schema_application.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace tarvenn::cadre {
namespace {

int valeur_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view sans_blancs(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return t;
}

bool commence_sans_casse(std::span<const unsigned char> contenu, std::string_view prefixe) {
    if (contenu.size() < prefixe.size()) return false;
    for (std::size_t i = 0; i < prefixe.size(); ++i)
        if (std::tolower(contenu[i]) != std::tolower(static_cast<unsigned char>(prefixe[i]))) return false;
    return true;
}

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
    if (hote_valide && d->source) {
        const char* chemin = webkit_uri_scheme_request_get_path(requete);
        ressource = d->source->trouver(chemin ? chemin : "/");
    }
    if (analyse) g_uri_unref(analyse);
    if (!ressource) {
        GError* erreur = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "ressource introuvable");
        webkit_uri_scheme_request_finish_error(requete, erreur);
        g_error_free(erreur);
        return;
    }
    const gsize taille = ressource->contenu.size();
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
    soup_message_headers_replace(en_tetes, "Content-Type", ressource->type.c_str());
    webkit_uri_scheme_response_set_http_headers(reponse, en_tetes);
    webkit_uri_scheme_request_finish_with_response(requete, reponse);
    g_object_unref(reponse);
}

}  // namespace

std::string chemin_demande(std::string_view chemin_url) {
    if (chemin_url.ends_with('/')) chemin_url.remove_suffix(1);
    std::string decode;
    decode.reserve(chemin_url.size());
    for (std::size_t i = 0; i < chemin_url.size(); ++i) {
        if (chemin_url[i] == '%' && i + 2 < chemin_url.size()) {
            const int h = valeur_hex(chemin_url[i + 1]);
            const int l = valeur_hex(chemin_url[i + 2]);
            if (h >= 0 && l >= 0) {
                decode += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        decode += chemin_url[i];
    }
    if (decode.empty()) return "index.html";
    if (decode.front() == '/') decode.erase(0, 1);
    return decode;
}

std::string type_contenu(std::span<const unsigned char> contenu, std::string_view chemin) {
    if (contenu.size() >= 4 && contenu[0] == 'w' && contenu[1] == 'O' && contenu[2] == 'F' &&
        contenu[3] == '2')
        return "application/font-woff";
    if (commence_sans_casse(contenu, "<!doctype")) return "text/html";
    const auto point = chemin.rfind('.');
    const auto barre = chemin.rfind('/');
    if (point != std::string_view::npos && (barre == std::string_view::npos || point > barre)) {
        const std::string_view ext = chemin.substr(point + 1);
        if (ext == "js" || ext == "mjs") return "text/javascript";
        if (ext == "css") return "text/css";
        if (ext == "html") return "text/html";
    }
    return "application/octet-stream";
}

std::string politique_avec_empreintes(std::string_view politique, std::span<const std::string_view> scripts) {
    std::vector<std::string> directives;
    std::size_t debut = 0;
    while (debut <= politique.size()) {
        const auto fin = std::min(politique.find(';', debut), politique.size());
        const std::string_view directive = sans_blancs(politique.substr(debut, fin - debut));
        if (!directive.empty()) {
            std::string d(directive);
            const std::string_view nom = directive.substr(0, directive.find_first_of(" \t"));
            if (nom == "script-src")
                for (const auto& e : scripts)
                    if (!e.empty()) (d += ' ') += e;
            directives.push_back(std::move(d));
        }
        debut = fin + 1;
    }
    std::string r;
    for (const auto& d : directives) {
        if (!r.empty()) r += "; ";
        r += d;
    }
    return r;
}

std::optional<ActifServi> servir_actif(const TableActifs& table, std::string_view chemin_url,
                                       std::string_view politique) {
    const std::string chemin = chemin_demande(chemin_url);
    const std::string cle = "/" + chemin;
    for (const std::string& essai : {cle, cle + ".html", cle + "/index.html", std::string("/index.html")}) {
        auto contenu = table.lire(essai);
        if (!contenu) continue;
        ActifServi servi;
        servi.cle = essai;
        servi.ressource.type = type_contenu(*contenu, chemin);
        if (essai.ends_with(".html")) {
            const auto empreintes = table.empreintes(essai);
            servi.ressource.en_tetes.emplace_back("Content-Security-Policy",
                                                  politique_avec_empreintes(politique, empreintes));
        }
        servi.ressource.contenu = std::move(*contenu);
        return servi;
    }
    return std::nullopt;
}

SourceActifs::SourceActifs(std::shared_ptr<const TableActifs> table, std::string politique,
                           std::function<void(std::string_view)> sur_absence)
    : table_(std::move(table)), politique_(std::move(politique)), sur_absence_(std::move(sur_absence)) {}

std::optional<Ressource> SourceActifs::trouver(std::string_view chemin) const {
    auto servi = table_ ? servir_actif(*table_, chemin, politique_) : std::nullopt;
    if (!servi) {
        if (sur_absence_) sur_absence_(chemin);
        return std::nullopt;
    }
    return std::move(servi->ressource);
}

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
