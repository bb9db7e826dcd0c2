#include "chiffrement-perso/primitives/liens.h"

#include <openssl/evp.h>

#include <array>

#include "chiffrement-perso/primitives/unicode_moderation.h"
#include "commun/hex.h"
#include "commun/texte.h"

namespace tarvenn::chiffrement {
namespace {

// Characters dropped, again and again, from the end of a word: . , ; ) ! ? » " '
constexpr std::array<std::string_view, 9> ponctuation_finale = {".", ",",      ";",  ")", "!",
                                                                "?", "\u00BB", "\"", "'"};

// The list is tried again from its start after each removal, so mixed endings go in any order:
// "a.fr)." loses "." and then ")". A word made only of such marks ends up empty.
std::string_view rogner_ponctuation(std::string_view mot) {
    bool retire = true;
    while (retire && !mot.empty()) {
        retire = false;
        for (std::string_view p : ponctuation_finale) {
            if (mot.ends_with(p)) {
                mot.remove_suffix(p.size());
                retire = true;
                break;
            }
        }
    }
    return mot;
}

std::optional<std::string> lien_du_mot(std::string_view mot) {
    mot = rogner_ponctuation(mot);
    std::string_view schema;
    std::string_view reste;
    if (mot.size() >= 8 && (mot.starts_with("https://") || mot.starts_with("HTTPS://"))) {
        schema = "https";
        reste = mot.substr(8);
    } else if (mot.size() >= 7 && (mot.starts_with("http://") || mot.starts_with("HTTP://"))) {
        schema = "http";
        reste = mot.substr(7);
    } else {
        // The lowered copy serves only for the prefix test; `reste` keeps the original word
        // because the case of a path is significant.
        const std::string bas = minuscules_unicode(mot);
        if (bas.size() < 4 || !bas.starts_with("www.")) return std::nullopt;
        schema = "https";
        reste = mot;
    }
    // The fragment goes first, so that a "/" or "?" behind "#" is not taken for the start of the
    // path.
    reste = reste.substr(0, reste.find('#'));
    const std::size_t coupure = reste.find_first_of("/?");
    const std::string_view hote_brut = reste.substr(0, coupure);
    const std::string_view chemin =
        coupure == std::string_view::npos ? std::string_view() : reste.substr(coupure);

    std::string hote = minuscules_unicode(hote_brut);
    if (hote.starts_with("www.")) hote.erase(0, 4);
    if (const auto arobase = hote.rfind('@'); arobase != std::string::npos) hote.erase(0, arobase + 1);
    if (const auto deux_points = hote.find(':'); deux_points != std::string::npos) hote.resize(deux_points);
    // The length is checked in bytes, after the cuts. A host without a dot, such as "localhost",
    // is no link.
    if (hote.empty() || hote.find('.') == std::string::npos || hote.size() > longueur_max_hote)
        return std::nullopt;

    std::string lien;
    lien.reserve(schema.size() + 3 + hote.size() + std::max<std::size_t>(chemin.size(), 1));
    // An empty path becomes "/", so a link with and without the final slash is the same; a path
    // starting with "?" follows the host directly.
    lien.append(schema).append("://").append(hote).append(chemin.empty() ? std::string_view("/") : chemin);
    return lien;
}

bool espace_a(std::string_view texte, std::size_t pos, std::size_t& apres) {
    apres = pos;
    const auto c = commun::lire_scalaire(texte, apres);
    return c && commun::est_espace_blanc(*c);
}

}  // namespace

// `pos` refers to the caller's cursor, so the next call resumes just after the word that gave this
// link.
std::optional<std::string> lien_suivant(CurseurLiens& curseur) {
    const std::string_view texte = curseur.texte;
    std::size_t& pos = curseur.position;
    while (pos < texte.size()) {
        std::size_t apres = 0;
        if (espace_a(texte, pos, apres)) {
            pos = apres;
            continue;
        }
        const std::size_t debut = pos;
        // espace_a moves only `apres`; the read in the body is what advances `pos`. The loop ends
        // on the blank without consuming it.
        while (pos < texte.size() && !espace_a(texte, pos, apres)) {
            commun::lire_scalaire(texte, pos);  // moves past the character, ill-formed bytes included
        }
        if (auto lien = lien_du_mot(texte.substr(debut, pos - debut))) return lien;
    }
    return std::nullopt;
}

std::vector<std::string> liens_du_texte(std::string_view texte) {
    std::vector<std::string> liens;
    CurseurLiens curseur{texte};
    while (auto lien = lien_suivant(curseur))
        liens.push_back(std::move(*lien));
    return liens;
}

std::string identifiant_lien(std::string_view lien) {
    std::array<std::uint8_t, 32> condense{};
    unsigned int taille = 0;
    if (EVP_Digest(lien.data(), lien.size(), condense.data(), &taille, EVP_sha256(), nullptr) != 1)
        taille = 0;
    // Four digest bytes give the eight digits. With 32 bits, two different links can share an
    // identifier.
    return commun::encoder_hex(std::span<const std::uint8_t>(condense.data(), 4));
}

std::string hote_du_lien(std::string_view lien) {
    const std::size_t schema = lien.find("://");
    if (schema == std::string_view::npos) return {};
    std::string_view partie = lien.substr(schema + 3);
    partie = partie.substr(0, partie.find("://"));
    return std::string(partie.substr(0, partie.find_first_of("/?")));
}

std::vector<std::string> variantes_lien(std::string_view lien) {
    std::vector<std::string> variantes{std::string(lien)};
    std::string racine = "https://" + hote_du_lien(lien) + "/";
    if (racine != lien) variantes.push_back(std::move(racine));
    return variantes;
}

}  // namespace tarvenn::chiffrement
