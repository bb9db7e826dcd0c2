// The cabinet address check and the percent-encoding of query values for the relay.
#include <curl/curl.h>
#include <unicode/uidna.h>

#include <charconv>
#include <memory>

#include "commun/texte.h"
#include "dorsaline/requete_relais.h"

namespace tarvenn::dorsaline {
namespace {

struct LibererUrl {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

std::optional<std::string> partie(CURLU* h, CURLUPart quoi, unsigned int options = 0) {
    char* valeur = nullptr;
    // libcurl allocates the returned text, so it is copied and then released with curl_free. A
    // part that the URL does not contain gives none, like any other error.
    if (curl_url_get(h, quoi, &valeur, options) != CURLUE_OK || valeur == nullptr) return std::nullopt;
    std::string texte(valeur);
    curl_free(valeur);
    return texte;
}

// The host in its ASCII form: IDNA (UTS #46, non-transitional) for a host with non-ASCII letters.
std::optional<std::string> hote_ascii(const std::string& hote) {
    bool ascii = true;
    for (unsigned char x : hote)
        if (x >= 0x80) ascii = false;
    // An all-ASCII host skips IDNA and is only put in lower case. Otherwise "bücher.example"
    // becomes "xn--bcher-kva.example", the form used for the comparisons and the origin.
    if (ascii) return commun::minuscules_ascii(hote);
    UErrorCode code = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &code);
    if (U_FAILURE(code) || idna == nullptr) return std::nullopt;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string sortie(256, '\0');
    const int32_t n =
        uidna_nameToASCII_UTF8(idna, hote.data(), static_cast<int32_t>(hote.size()), sortie.data(),
                               static_cast<int32_t>(sortie.size()), &info, &code);
    uidna_close(idna);
    // ICU reports name errors in `info.errors` apart from `code`, so both are tested. A result
    // that does not fit the 256 bytes is refused, not cut.
    if (U_FAILURE(code) || info.errors != 0 || n <= 0 || n > static_cast<int32_t>(sortie.size()))
        return std::nullopt;
    sortie.resize(static_cast<std::size_t>(n));
    return sortie;
}

}  // namespace

std::string encoder_composant_url(std::string_view texte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string sortie;
    sortie.reserve(texte.size());
    // The bytes are read as unsigned so that `x >> 4` stays within 0 to 15 for non-ASCII text. "é"
    // is the bytes C3 A9 and gives "%C3%A9"; a space gives "%20".
    for (unsigned char x : texte) {
        if ((x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || (x >= '0' && x <= '9') || x == '-' ||
            x == '.' || x == '_' || x == '~') {
            sortie += static_cast<char>(x);
        } else {
            sortie += '%';
            sortie += hex[x >> 4];
            sortie += hex[x & 15];
        }
    }
    return sortie;
}

std::expected<std::string, std::string> verifier_adresse_cabinet(std::string_view adresse) {
    std::string texte(commun::rogner(adresse));
    while (!texte.empty() && texte.back() == '/')
        texte.pop_back();
    // The test is for "://" and not for a colon, so "localhost:8080" is seen as having no scheme
    // and gets HTTPS, local host or not.
    if (texte.find("://") == std::string::npos) texte = "https://" + texte;
    if (commun::contient_controle_ou_espace(texte))
        return std::unexpected(std::string("Adresse du cabinet illisible."));
    std::unique_ptr<CURLU, LibererUrl> h(curl_url());
    // Schemes that libcurl does not support are let through the parser, so that they reach the
    // HTTPS refusal below instead of being called unreadable.
    if (!h || curl_url_set(h.get(), CURLUPART_URL, texte.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::unexpected(std::string("Adresse du cabinet illisible."));
    auto schema = partie(h.get(), CURLUPART_SCHEME);
    if (!schema) return std::unexpected(std::string("Adresse du cabinet illisible."));
    auto hote = partie(h.get(), CURLUPART_HOST);
    if (!hote || hote->empty()) return std::unexpected(std::string("Adresse du cabinet sans domaine."));
    const auto ascii = hote_ascii(*hote);
    if (!ascii) return std::unexpected(std::string("Adresse du cabinet illisible."));
    const std::string& nom = *ascii;
    // Plain HTTP is accepted for these two exact names only, compared after the host has been put
    // in its ASCII, lower-case form.
    const bool local = nom == "localhost" || nom == "127.0.0.1";
    if (*schema != "https" && !(*schema == "http" && local))
        return std::unexpected(std::string("L'adresse du cabinet doit être en HTTPS."));
    std::string origine = *schema + "://" + nom;
    // No default is requested from libcurl, so a URL without a port skips this block. An explicit
    // 443 with HTTPS or 80 with HTTP is left out, which gives one origin for both spellings.
    if (auto port = partie(h.get(), CURLUPART_PORT)) {
        unsigned numero = 0;
        const auto [fin, ec] = std::from_chars(port->data(), port->data() + port->size(), numero);
        if (ec != std::errc{} || fin != port->data() + port->size() || numero > 65535)
            return std::unexpected(std::string("Adresse du cabinet illisible."));
        const unsigned defaut = *schema == "https" ? 443 : 80;
        if (numero != defaut) origine += ":" + *port;
    }
    return origine;
}

}  // namespace tarvenn::dorsaline
