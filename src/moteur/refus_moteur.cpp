#include "moteur/refus_moteur.h"

namespace tarvenn::moteur {

GenreRefus genre_refus(std::string_view texte) {
    // How the engine answers a command about a call it does not have ("call not found (id=…)").
    return texte.starts_with("call not found") ? GenreRefus::appel_introuvable : GenreRefus::autre;
}

}  // namespace tarvenn::moteur
