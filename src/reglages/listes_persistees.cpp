/*
 * Gives the stored lists' enumerations their JSON words through commun::mot_json; lecture_listes.h
 * declares the word tables.
 */
#include "reglages/listes_persistees.h"

#include "reglages/lecture_listes.h"

namespace tarvenn {

std::string_view mot(Sens valeur) {
    return commun::mot_json(valeur);
}

std::string_view mot(IssueAppel valeur) {
    return commun::mot_json(valeur);
}

std::string_view mot(EtatEnregistrement valeur) {
    return commun::mot_json(valeur);
}

}  // namespace tarvenn
