#include "reglages/reglages.h"

namespace tarvenn {

std::string_view mot(Theme valeur) {
    switch (valeur) {
        case Theme::systeme:
            return "systeme";
        case Theme::clair:
            return "clair";
        case Theme::sombre:
            return "sombre";
    }
    return "systeme";
}

std::string_view mot(ChoixEnregistrement valeur) {
    switch (valeur) {
        case ChoixEnregistrement::toujours:
            return "toujours";
        case ChoixEnregistrement::jamais:
            return "jamais";
        case ChoixEnregistrement::demande:
            return "demande";
    }
    return "jamais";
}

std::string_view mot(GenreDestinataire valeur) {
    switch (valeur) {
        case GenreDestinataire::conseiller:
            return "conseiller";
        case GenreDestinataire::agence:
            return "agence";
        case GenreDestinataire::poste:
            return "poste";
        case GenreDestinataire::contact:
            return "contact";
    }
    return "conseiller";
}

Reglages reglages_par_defaut() {
    return Reglages{};
}

}  // namespace tarvenn
