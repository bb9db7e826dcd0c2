// Address rules for the opener: a byte test where the rule is written on bytes, then the parsed address
// compared by scheme and exact host; the opener receives the re-serialised form.
#include "bureau/adresses_permises.h"

#include "commun/url.h"
#include "interface/configuration.h"

#include <array>

namespace tarvenn {
namespace {

constexpr std::array<std::string_view, 6> domaines = {
    interface::hote_web,      // the maker's web site, also that of deep links and updates
    "tarvenn-phone.example",  // the maker's product site
    "dorsaline.example",      // the practice-management product
    "signature.example",      // electronic signature: documents
    "signature-cdn.example",  // electronic signature: its signing pages
    "openstreetmap.org",      // the map service whose tiles the interface shows
};

bool caractere_tel(char c) {
    return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+';
}

std::unexpected<std::string> refus(const char* texte) {
    return std::unexpected(std::string(texte));
}

// Same scheme, same host (ASCII case ignored) and same port.
bool meme_origine(const commun::Url& a, const commun::Url& b) {
    return a.schema == b.schema && a.hote_minuscule() == b.hote_minuscule() && a.port == b.port;
}

}  // namespace

std::span<const std::string_view> domaines_autorises() {
    return domaines;
}

std::expected<std::string, std::string> lien_externe_permis(std::string_view texte) {
    if (texte.starts_with("tel:")) {
        if (texte.size() < 7 || texte.size() > 24) return refus(texte_adresse_refusee);
        for (char c : texte.substr(4))
            if (!caractere_tel(c)) return refus(texte_adresse_refusee);
        return std::string(texte);
    }
    const auto url = commun::analyser_url(texte);
    if (!url || url->schema != "https" || url->a_identifiants()) return refus(texte_adresse_refusee);
    for (auto domaine : domaines)
        if (commun::hote_dans_domaine(*url, domaine)) return url->serialisee;
    return refus(texte_adresse_refusee);
}

std::expected<std::string, std::string> adresse_cabinet_permise(std::string_view adresse_cabinet,
                                                                std::string_view texte) {
    const bool dessous = texte.size() > adresse_cabinet.size() && texte.starts_with(adresse_cabinet) &&
                         texte[adresse_cabinet.size()] == '/';
    if (texte != adresse_cabinet && !dessous) return refus(texte_hors_cabinet);
    const auto cabinet = commun::analyser_url(adresse_cabinet);
    const auto url = commun::analyser_url(texte);
    if (!cabinet || !url || url->a_identifiants() || !meme_origine(*cabinet, *url))
        return refus(texte_hors_cabinet);
    return url->serialisee;
}

std::expected<std::string, std::string> adresse_maj_permise(std::string_view dossier, std::string_view page,
                                                            std::string_view texte, bool page_permise) {
    const bool dans_dossier = texte.size() >= dossier.size() && texte.starts_with(dossier);
    const bool est_page = page_permise && texte == page;
    if (!dans_dossier && !est_page) return refus(texte_hors_maj);
    const auto reference = commun::analyser_url(dans_dossier ? dossier : page);
    const auto url = commun::analyser_url(texte);
    if (!reference || !url || url->a_identifiants() || !meme_origine(*reference, *url))
        return refus(texte_hors_maj);
    return url->serialisee;
}

}  // namespace tarvenn
