#include "reglages/reglages.h"

#include "reglages/lecture_reglages.h"

namespace tarvenn {

// The words of the settings' tables, the ones reglages.json holds.
std::string_view mot(Theme valeur) {
    return commun::mot_json(valeur);
}

std::string_view mot(ChoixEnregistrement valeur) {
    return commun::mot_json(valeur);
}

std::string_view mot(GenreDestinataire valeur) {
    return commun::mot_json(valeur);
}

Reglages reglages_par_defaut() {
    return Reglages{};
}

}  // namespace tarvenn
