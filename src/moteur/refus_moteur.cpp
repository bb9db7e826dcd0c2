#include "moteur/refus_moteur.h"

#include "moteur/fermeture_appel.h"

namespace tarvenn::moteur {

GenreRefus genre_refus(std::string_view texte) {
    // How the engine answers a command about a call it does not have ("call not found (id=…)").
    if (texte.starts_with("call not found")) return GenreRefus::appel_introuvable;
    // A hold or resume that the engine gateway found unanswered on the wire: it ended the call.
    if (texte == raison_correspondant_perdu) return GenreRefus::correspondant_perdu;
    if (texte == raison_serveur_son_absent) return GenreRefus::serveur_son_absent;
    return GenreRefus::autre;
}

}  // namespace tarvenn::moteur
