#include "commun/url.h"

#include <charconv>
#include <memory>

#include <curl/curl.h>

#include "commun/texte.h"

namespace tarvenn::commun {

namespace {

struct LibererUrl {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

std::optional<std::string> partie(CURLU* h, CURLUPart quoi) {
    char* valeur = nullptr;
    if (curl_url_get(h, quoi, &valeur, 0) != CURLUE_OK || valeur == nullptr) return std::nullopt;
    std::string texte(valeur);
    curl_free(valeur);
    return texte;
}

std::optional<std::uint16_t> port_par_defaut(std::string_view schema) {
    if (schema == "https") return 443;
    if (schema == "http") return 80;
    return std::nullopt;
}

}  // namespace

std::string Url::hote_minuscule() const {
    return minuscules_ascii(hote);
}

std::optional<Url> analyser_url(std::string_view texte) {
    if (texte.empty() || contient_controle_ou_espace(texte)) return std::nullopt;
    const std::string c_texte(texte);  // no NUL inside: NUL is a control character
    std::unique_ptr<CURLU, LibererUrl> h(curl_url());
    if (!h) return std::nullopt;
    if (curl_url_set(h.get(), CURLUPART_URL, c_texte.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;

    Url url;
    auto schema = partie(h.get(), CURLUPART_SCHEME);
    auto hote = partie(h.get(), CURLUPART_HOST);
    auto serialisee = partie(h.get(), CURLUPART_URL);
    if (!schema || !hote || hote->empty() || !serialisee) return std::nullopt;
    url.schema = std::move(*schema);
    url.hote = std::move(*hote);
    url.serialisee = std::move(*serialisee);
    if (auto port = partie(h.get(), CURLUPART_PORT)) {
        std::uint16_t numero = 0;
        const auto [fin, ec] = std::from_chars(port->data(), port->data() + port->size(), numero);
        if (ec != std::errc{} || fin != port->data() + port->size()) return std::nullopt;
        if (numero != port_par_defaut(url.schema)) url.port = numero;
    }
    url.utilisateur = partie(h.get(), CURLUPART_USER);
    url.mot_de_passe = partie(h.get(), CURLUPART_PASSWORD);
    url.chemin = partie(h.get(), CURLUPART_PATH).value_or("/");
    url.requete = partie(h.get(), CURLUPART_QUERY);
    url.fragment = partie(h.get(), CURLUPART_FRAGMENT);
    return url;
}

bool hote_exact(const Url& url, std::string_view hote) {
    return url.hote_minuscule() == minuscules_ascii(hote);
}

bool hote_local(const Url& url) {
    return hote_exact(url, "localhost") || hote_exact(url, "127.0.0.1");
}

bool hote_dans_domaine(const Url& url, std::string_view domaine) {
    const std::string d = minuscules_ascii(domaine);
    if (d.empty()) return false;
    const std::string h = url.hote_minuscule();
    return h == d || (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.');
}

}  // namespace tarvenn::commun
