/*
 * Classifies the text of a closed call's reason into a kind the program can act on. The tests run
 * from specific to general and the first match wins, so their order is part of the result. Some
 * compare a lowercased copy, while those on the gateway's own constants compare the raw text and
 * need its exact case.
 */
#include "moteur/fermeture_appel.h"

#include <algorithm>

#include "commun/texte.h"

namespace tarvenn::moteur {

namespace {

// The trimmed text must equal an entry entirely; a longer sentence that merely contains "no such
// device" does not match.
bool sans_peripherique_audio(std::string_view raison) {
    const auto texte = commun::minuscules_ascii(commun::rogner(raison));
    static constexpr std::string_view erreurs[] = {
        "no such device",   "operation not supported", "no such file or directory",
        "unknown error -2", "unknown error -19",       "unknown error -95",
    };
    return std::ranges::find(erreurs, texte) != std::end(erreurs);
}

FermetureAppel de_genre(GenreFermeture genre) {
    FermetureAppel f;
    f.genre = genre;
    return f;
}

}  // namespace

std::optional<int> statut_sip(std::string_view raison) {
    const auto texte = commun::rogner(raison);
    const auto mot = texte.substr(0, texte.find_first_of(" \t\r\n"));
    if (mot.size() != 3 || !std::ranges::all_of(mot, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Each digit is weighted by its place: "486" gives 400 + 80 + 6.
    return (mot[0] - '0') * 100 + (mot[1] - '0') * 10 + (mot[2] - '0');
}

FermetureAppel lire_fermeture(std::string_view raison) {
    if (sans_peripherique_audio(raison)) return de_genre(GenreFermeture::sans_peripherique_audio);
    const auto bas = commun::minuscules_ascii(raison);
    // A leading status takes precedence over the wording tests below, so "486 replaced" is a SIP
    // answer, not a replacement.
    if (const auto statut = statut_sip(raison)) {
        auto f = de_genre(GenreFermeture::reponse_sip);
        f.statut = statut;
        f.limite_simultanee = *statut == 503 && (bas.find("simultan") != std::string::npos ||
                                                 bas.find("limite d") != std::string::npos);
        return f;
    }
    // This fragment covers both BYE reasons, by user and by peer; fermeture_par_nous tells them
    // apart.
    if (bas.find("reset by") != std::string::npos) return de_genre(GenreFermeture::raccroche);
    // This must come before the "refer failed" test, which matches the same text but would lose
    // the failure kept here after the prefix.
    if (raison.starts_with(raison_coupure_transfert)) {
        auto f = de_genre(GenreFermeture::coupe_apres_transfert);
        f.echec_transfert = std::string(raison.substr(raison_coupure_transfert.size()));
        return f;
    }
    if (bas.starts_with("refer failed") || raison == raison_transfert_echoue)
        return de_genre(GenreFermeture::coupe_apres_transfert);
    if (raison == raison_transfere_par_eux) return de_genre(GenreFermeture::transfere_par_distant);
    if (raison == raison_serveur_son_perdu) return de_genre(GenreFermeture::serveur_son_perdu);
    if (raison == raison_correspondant_perdu) return de_genre(GenreFermeture::correspondant_perdu);
    // The leading space requires some text before the word, so "replaced" alone does not match.
    if (raison.ends_with(" replaced")) return de_genre(GenreFermeture::remplace);
    if (bas.find("rtp stream error") != std::string::npos || bas.find("rtp timeout") != std::string::npos)
        return de_genre(GenreFermeture::son_perdu);
    return de_genre(GenreFermeture::autre);
}

bool fermeture_par_nous(std::string_view raison) {
    return commun::minuscules_ascii(commun::rogner(raison)) == commun::minuscules_ascii(raison_fin_par_nous);
}

}  // namespace tarvenn::moteur
