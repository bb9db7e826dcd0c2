/*
 * Splits and rebuilds web addresses through curl's URL parser, and writes values for use inside
 * them. Each parse owns one AnalyseCurl handle: an address is set on it, the parts are then read
 * out as copies, and the handle goes away with the object. analyser_url keeps all the parts for
 * callers to compare, while verifier_adresse_cabinet keeps only scheme, host and port and rebuilds
 * an origin from them. Failures come back as an empty optional or a French message. The two
 * encoders do without curl and work byte by byte.
 */
#include "commun/url.h"

#include <charconv>
#include <memory>

#include <unicode/uidna.h>

#include "commun/bibliotheque_curl.h"
#include "commun/texte.h"

namespace tarvenn::commun {

namespace {

// One address in curl's URL parser. Empty when the library cannot be loaded: every address is then refused.
class AnalyseCurl {
  public:
    // `h_` stays null when the library is missing or gives no handle, and operator bool reports
    // both the same way.
    AnalyseCurl() {
        if (const auto& charge = fonctions_curl()) {
            f_ = &*charge;
            h_ = f_->url();
        }
    }
    // `f_` is set whenever `h_` is, so testing the handle is enough.
    ~AnalyseCurl() {
        if (h_) f_->url_cleanup(h_);
    }
    // A copy would hold the same handle and release it twice.
    AnalyseCurl(const AnalyseCurl&) = delete;
    AnalyseCurl& operator=(const AnalyseCurl&) = delete;

    // To be tested before poser or partie, which use `f_` without a check.
    explicit operator bool() const { return h_ != nullptr; }

    // The address, or a relative one resolved against the one set before.
    bool poser(const char* texte, unsigned int drapeaux) {
        return f_->url_set(h_, CURLUPART_URL, texte, drapeaux) == CURLUE_OK;
    }

    // curl allocates the text it returns, so it is copied and then given back through `liberer`. A
    // part the address lacks is an error code for curl and becomes none here.
    std::optional<std::string> partie(CURLUPart quoi) const {
        char* valeur = nullptr;
        if (f_->url_get(h_, quoi, &valeur, 0) != CURLUE_OK || valeur == nullptr) return std::nullopt;
        std::string texte(valeur);
        f_->liberer(valeur);
        return texte;
    }

  private:
    const FonctionsCurl* f_ = nullptr;
    CURLU* h_ = nullptr;
};

std::optional<std::uint16_t> port_par_defaut(std::string_view schema) {
    if (schema == "https") return 443;
    if (schema == "http") return 80;
    return std::nullopt;
}

// The host in its ASCII form: IDNA (UTS #46, non-transitional) for a host with non-ASCII letters.
std::optional<std::string> hote_ascii(const std::string& hote) {
    bool ascii = true;
    for (unsigned char x : hote)
        if (x >= 0x80) ascii = false;
    if (ascii) return minuscules_ascii(hote);
    UErrorCode code = U_ZERO_ERROR;
    // Example: "bücher.example" becomes "xn--bcher-kva.example".
    UIDNA* idna =
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &code);
    if (U_FAILURE(code) || idna == nullptr) return std::nullopt;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    // Enough for a DNS name, at most 253 characters; a longer result makes ICU report an overflow,
    // and the host is refused.
    std::string sortie(256, '\0');
    const int32_t n =
        uidna_nameToASCII_UTF8(idna, hote.data(), static_cast<int32_t>(hote.size()), sortie.data(),
                               static_cast<int32_t>(sortie.size()), &info, &code);
    uidna_close(idna);
    // ICU reports faults of the name itself in info.errors while `code` can still say success, so
    // both are tested.
    if (U_FAILURE(code) || info.errors != 0 || n <= 0 || n > static_cast<int32_t>(sortie.size()))
        return std::nullopt;
    sortie.resize(static_cast<std::size_t>(n));
    return sortie;
}

}  // namespace

std::string Url::hote_minuscule() const {
    return minuscules_ascii(hote);
}

std::optional<Url> analyser_url(std::string_view texte) {
    if (texte.empty() || contient_controle_ou_espace(texte)) return std::nullopt;
    const std::string c_texte(texte);  // no NUL inside: NUL is a control character
    AnalyseCurl h;
    // The flag lets through schemes curl does not know, so a caller that wants only web addresses
    // must test `schema` itself.
    if (!h || !h.poser(c_texte.c_str(), CURLU_NON_SUPPORT_SCHEME)) return std::nullopt;

    Url url;
    auto schema = h.partie(CURLUPART_SCHEME);
    auto hote = h.partie(CURLUPART_HOST);
    auto serialisee = h.partie(CURLUPART_URL);
    if (!schema || !hote || hote->empty() || !serialisee) return std::nullopt;
    url.schema = std::move(*schema);
    url.hote = std::move(*hote);
    url.serialisee = std::move(*serialisee);
    if (auto port = h.partie(CURLUPART_PORT)) {
        std::uint16_t numero = 0;
        const auto [fin, ec] = std::from_chars(port->data(), port->data() + port->size(), numero);
        // The whole text must be a number that fits 16 bits: from_chars fails above 65535, and
        // `fin` short of the end means other characters follow.
        if (ec != std::errc{} || fin != port->data() + port->size()) return std::nullopt;
        // 443 under https is dropped and 8443 kept. A scheme with no known default keeps any port,
        // since a number never equals an empty optional.
        if (numero != port_par_defaut(url.schema)) url.port = numero;
    }
    url.utilisateur = h.partie(CURLUPART_USER);
    url.mot_de_passe = h.partie(CURLUPART_PASSWORD);
    url.chemin = h.partie(CURLUPART_PATH).value_or("/");
    url.requete = h.partie(CURLUPART_QUERY);
    url.fragment = h.partie(CURLUPART_FRAGMENT);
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
    // Every host ends with the empty text, so an empty domain is refused outright.
    if (d.empty()) return false;
    const std::string h = url.hote_minuscule();
    // The size test keeps the index in range. For "a.exemple.fr" (12) and "exemple.fr" (10), the
    // character at 12 - 10 - 1 = 1 is the dot; for "xexemple.fr" it is "x", so no match.
    return h == d || (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.');
}

namespace {

bool lettre_ou_chiffre_ascii(unsigned char o) {
    return (o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z') || (o >= '0' && o <= '9');
}

void ajouter_octet_echappe(std::string& sortie, unsigned char o) {
    static constexpr char chiffres[] = "0123456789ABCDEF";
    sortie += '%';
    sortie += chiffres[o >> 4];
    sortie += chiffres[o & 0x0F];
}

}  // namespace

// Works on bytes, so "é" gives "%C3%A9" and "/" gives "%2F".
std::string encoder_composant_url(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (unsigned char o : texte) {
        if (lettre_ou_chiffre_ascii(o) || o == '-' || o == '.' || o == '_' || o == '~')
            sortie += static_cast<char>(o);
        else
            ajouter_octet_echappe(sortie, o);
    }
    return sortie;
}

// A typed "+" is escaped, which keeps it apart from a space: "a b+c" becomes "a+b%2Bc".
std::string encoder_formulaire(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (unsigned char o : texte) {
        if (lettre_ou_chiffre_ascii(o) || o == '*' || o == '-' || o == '.' || o == '_')
            sortie += static_cast<char>(o);
        else if (o == ' ')
            sortie += '+';
        else
            ajouter_octet_echappe(sortie, o);
    }
    return sortie;
}

std::optional<std::string> resoudre_chemin(std::string_view base, std::string_view chemin) {
    AnalyseCurl h;
    if (!h || !h.poser(std::string(base).c_str(), 0)) return std::nullopt;
    // A second set on the same handle resolves against the base already there, so the order of the
    // two calls matters.
    if (!h.poser(std::string(chemin).c_str(), 0)) return std::nullopt;
    return h.partie(CURLUPART_URL);
}

std::expected<std::string, std::string> verifier_adresse_cabinet(std::string_view adresse) {
    std::string texte(rogner(adresse));
    while (!texte.empty() && texte.back() == '/')
        texte.pop_back();
    if (texte.find("://") == std::string::npos) texte = "https://" + texte;
    // Trimming only cleared the ends; white space left inside the address is refused here.
    if (contient_controle_ou_espace(texte))
        return std::unexpected(std::string("Adresse du cabinet illisible."));
    AnalyseCurl h;
    if (!h || !h.poser(texte.c_str(), CURLU_NON_SUPPORT_SCHEME))
        return std::unexpected(std::string("Adresse du cabinet illisible."));
    auto schema = h.partie(CURLUPART_SCHEME);
    if (!schema) return std::unexpected(std::string("Adresse du cabinet illisible."));
    auto hote = h.partie(CURLUPART_HOST);
    if (!hote || hote->empty()) return std::unexpected(std::string("Adresse du cabinet sans domaine."));
    const auto ascii = hote_ascii(*hote);
    if (!ascii) return std::unexpected(std::string("Adresse du cabinet illisible."));
    const std::string& nom = *ascii;
    // Compared after hote_ascii, so "LOCALHOST" counts as local too.
    const bool local = nom == "localhost" || nom == "127.0.0.1";
    if (*schema != "https" && !(*schema == "http" && local))
        return std::unexpected(std::string("L'adresse du cabinet doit être en HTTPS."));
    std::string origine = *schema + "://" + nom;
    if (auto port = h.partie(CURLUPART_PORT)) {
        unsigned numero = 0;
        const auto [fin, ec] = std::from_chars(port->data(), port->data() + port->size(), numero);
        // `numero` is wider than a port, hence the explicit upper bound.
        if (ec != std::errc{} || fin != port->data() + port->size() || numero > 65535)
            return std::unexpected(std::string("Adresse du cabinet illisible."));
        // Only https and http get this far, so the other case is http.
        const unsigned defaut = *schema == "https" ? 443 : 80;
        if (numero != defaut) origine += ":" + *port;
    }
    return origine;
}

}  // namespace tarvenn::commun
