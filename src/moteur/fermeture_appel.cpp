#include "moteur/fermeture_appel.h"

#include <algorithm>

#include "commun/texte.h"

namespace tarvenn::moteur {

namespace {

bool sans_peripherique_audio(std::string_view raison) {
    const auto texte = commun::minuscules_ascii(commun::rogner(raison));
    static constexpr std::string_view erreurs[] = {
        "no such device",   "operation not supported", "no such file or directory",
        "unknown error -2", "unknown error -19",       "unknown error -95",
    };
    return std::ranges::find(erreurs, texte) != std::end(erreurs);
}

}  // namespace

FermetureAppel lire_fermeture(std::string_view raison) {
    if (sans_peripherique_audio(raison)) return {GenreFermeture::sans_peripherique_audio, std::nullopt};
    const auto bas = commun::minuscules_ascii(raison);
    const auto mot = std::string_view(bas).substr(0, bas.find_first_of(" \t"));
    if (mot.size() == 3 && std::ranges::all_of(mot, [](char c) { return c >= '0' && c <= '9'; }))
        return {GenreFermeture::reponse_sip, std::nullopt};
    if (bas.find("reset by") != std::string::npos) return {GenreFermeture::raccroche, std::nullopt};
    if (raison.starts_with(raison_coupure_transfert))
        return {GenreFermeture::coupe_apres_transfert,
                std::string(raison.substr(raison_coupure_transfert.size()))};
    if (bas.starts_with("refer failed") || raison == raison_transfert_echoue)
        return {GenreFermeture::coupe_apres_transfert, std::nullopt};
    if (raison == raison_transfere_par_eux) return {GenreFermeture::transfere_par_distant, std::nullopt};
    if (raison == raison_correspondant_perdu) return {GenreFermeture::correspondant_perdu, std::nullopt};
    if (raison.ends_with(" replaced")) return {GenreFermeture::remplace, std::nullopt};
    if (bas.find("rtp stream error") != std::string::npos || bas.find("rtp timeout") != std::string::npos)
        return {GenreFermeture::son_perdu, std::nullopt};
    return {GenreFermeture::autre, std::nullopt};
}

bool fermeture_occupe(std::string_view raison) {
    const auto bas = commun::minuscules_ascii(raison);
    return bas.find("486") != std::string::npos || bas.find("600") != std::string::npos ||
           bas.find("busy") != std::string::npos;
}

}  // namespace tarvenn::moteur
