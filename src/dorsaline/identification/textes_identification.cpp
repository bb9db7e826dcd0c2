// Text shaping shared by the identification readers.
#include "dorsaline/identification/textes_identification.h"

#include "commun/bornes_textes.h"
#include "commun/texte.h"

namespace tarvenn::dorsaline {

std::string resserrer_espaces(std::string_view texte) {
    std::string sortie;
    bool espace_en_attente = false;
    std::size_t pos = 0;
    while (pos < texte.size()) {
        const std::size_t debut = pos;
        auto c = commun::lire_scalaire(texte, pos);
        if (c && commun::est_espace_blanc(*c)) {
            // A blank run only sets a flag, and the space is written before the next non-blank
            // scalar. Leading blanks leave the flag false and trailing ones are never written, so
            // "  a \t b " gives "a b".
            espace_en_attente = !sortie.empty();
            continue;
        }
        if (espace_en_attente) sortie += ' ';
        espace_en_attente = false;
        // Bytes that do not decode as a scalar come here too and are copied as they stand.
        sortie.append(texte.substr(debut, pos - debut));
    }
    return sortie;
}

std::string couper_avec_points(std::string_view texte, std::size_t n) {
    // Without this return, n - 1 below would wrap round to the largest size.
    if (n == 0) return {};
    if (commun::compter_scalaires(texte) <= n) return std::string(texte);
    // One place is kept for the ellipsis: with n = 5, "Bonjour" becomes "Bonj…", five scalars in
    // all.
    std::string sortie(commun::couper_scalaires(texte, n - 1));
    sortie += "\u2026";
    return sortie;
}

std::string couper(std::string_view texte, std::size_t n) {
    return std::string(commun::couper_scalaires(texte, n));
}

std::string majuscules_ascii(std::string_view texte) {
    std::string sortie(texte);
    for (char& c : sortie)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return sortie;
}

std::optional<std::string> assembler_nom(const std::optional<std::string>& prenom,
                                         const std::optional<std::string>& nom) {
    std::string sortie;
    for (const auto* partie : {&prenom, &nom}) {
        if (!*partie) continue;
        auto mots = resserrer_espaces(**partie);
        if (mots.empty()) continue;
        // The separator depends on what is already written, so a missing or blank first name
        // leaves no space ahead of the last name.
        if (!sortie.empty()) sortie += ' ';
        sortie += mots;
    }
    if (sortie.empty()) return std::nullopt;
    return commun::borner_nom(sortie, commun::bornes::nom_caracteres);
}

}  // namespace tarvenn::dorsaline
