#include "moteur/refus_moteur.h"

#include <cctype>

#include "moteur/fermeture_appel.h"

namespace tarvenn::moteur {

GenreRefus genre_refus(std::string_view texte) {
    // How the engine answers a command about a call it does not have ("call not found (id=…)").
    if (texte.starts_with("call not found")) return GenreRefus::appel_introuvable;
    // A hold or resume that the engine gateway found unanswered on the wire: it ended the call.
    if (texte == raison_correspondant_perdu) return GenreRefus::correspondant_perdu;
    if (texte == raison_serveur_son_absent) return GenreRefus::serveur_son_absent;
    // The engine gateway hands a request the other side answered with a failure on as that answer's status
    // line: a final status of 300 to 699, then its reason phrase.
    if (texte.size() >= 3 && texte[0] >= '3' && texte[0] <= '6' && std::isdigit(static_cast<unsigned char>(texte[1])) &&
        std::isdigit(static_cast<unsigned char>(texte[2])) && (texte.size() == 3 || texte[3] == ' '))
        return GenreRefus::refus_distant;
    return GenreRefus::autre;
}

}  // namespace tarvenn::moteur
