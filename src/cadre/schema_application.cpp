// The serving rules of the application scheme "tarvenn-app://localhost/": pages and assets answered from the
// embedded table.
#include "cadre/schema_application.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace tarvenn::cadre {
namespace {

// Answers a request path from a table of embedded assets. SourceActifs::trouver hands the path to
// servir_actif, which builds a key with chemin_demande, tries it and a few fallback keys, labels
// the bytes with type_contenu and, for a page, attaches the policy rewritten by
// politique_avec_empreintes. The object holds only the table, the policy text and the absence
// callback it was built with, so one request leaves no state in it for the next.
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

// The size test comes first so that the loop never reads past a content shorter than the prefix.
bool commence_sans_casse(std::span<const unsigned char> contenu, std::string_view prefixe) {
    if (contenu.size() < prefixe.size()) return false;
    for (std::size_t i = 0; i < prefixe.size(); ++i)
        if (std::tolower(contenu[i]) != std::tolower(static_cast<unsigned char>(prefixe[i]))) return false;
    return true;
}

}  // namespace

// The trailing "/" goes before decoding, so one written as "%2F" at the end stays in the result.
// "/aide/" gives "aide".
std::string chemin_demande(std::string_view chemin_url) {
    if (chemin_url.ends_with('/')) chemin_url.remove_suffix(1);
    std::string decode;
    decode.reserve(chemin_url.size());
    for (std::size_t i = 0; i < chemin_url.size(); ++i) {
        // Both digits must exist within the path; a "%" too near the end, or one followed by a
        // non-hex character, is copied as it stands. "%41" gives 4 * 16 + 1 = 65, "A", and the
        // extra step of 2 skips its digits.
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
    // A dot counts only after the last "/": in "v1.2/app" the dot is at 2 and the slash at 4, so
    // the path has no extension.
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
        // Without a further ";" the piece ends at the end of the text, and debut then becomes size
        // + 1, which stops the loop before substr could throw.
        const auto fin = std::min(politique.find(';', debut), politique.size());
        const std::string_view directive = sans_blancs(politique.substr(debut, fin - debut));
        if (!directive.empty()) {
            std::string d(directive);
            const std::string_view nom = directive.substr(0, directive.find_first_of(" \t"));
            // The whole directive name is compared, so "script-src-elem" gets no hash. A policy
            // without script-src gains no such directive.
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
    // For "/aide" the keys are "/aide", "/aide.html", "/aide/index.html", then "/index.html". An
    // unknown path thus receives the root page, and nothing is returned only when the table lacks
    // that too.
    for (const std::string& essai : {cle, cle + ".html", cle + "/index.html", std::string("/index.html")}) {
        auto contenu = table.lire(essai);
        if (!contenu) continue;
        ActifServi servi;
        servi.cle = essai;
        servi.ressource.type = type_contenu(*contenu, chemin);
        // The test is on the key found, not on the path asked for, so a page reached by fallback
        // carries the policy as well, with the hashes of that key.
        if (essai.ends_with(".html")) {
            const auto empreintes = table.empreintes(essai);
            servi.ressource.en_tetes.emplace_back("Content-Security-Policy",
                                                  politique_avec_empreintes(politique, empreintes));
        }
        // Moved last, because type_contenu reads these bytes above.
        servi.ressource.contenu = std::move(*contenu);
        return servi;
    }
    return std::nullopt;
}

SourceActifs::SourceActifs(std::shared_ptr<const TableActifs> table, std::string politique,
                           std::function<void(std::string_view)> sur_absence)
    : table_(std::move(table)), politique_(std::move(politique)), sur_absence_(std::move(sur_absence)) {}

std::optional<Ressource> SourceActifs::trouver(std::string_view chemin) const {
    // A null table is treated like a missing resource, and the callback receives the path as
    // requested, before decoding.
    auto servi = table_ ? servir_actif(*table_, chemin, politique_) : std::nullopt;
    if (!servi) {
        if (sur_absence_) sur_absence_(chemin);
        return std::nullopt;
    }
    return std::move(servi->ressource);
}

}  // namespace tarvenn::cadre
