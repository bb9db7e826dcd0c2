#include "reglages/listes_persistees.h"

namespace tarvenn {

std::string_view mot(Sens valeur) {
    return valeur == Sens::entrant ? "entrant" : "sortant";
}

std::string_view mot(IssueAppel valeur) {
    switch (valeur) {
        case IssueAppel::abouti:
            return "ABOUTI";
        case IssueAppel::non_repondu:
            return "NON_REPONDU";
        case IssueAppel::messagerie:
            return "MESSAGERIE";
        case IssueAppel::occupe:
            return "OCCUPE";
    }
    return "ABOUTI";
}

std::string_view mot(EtatEnregistrement valeur) {
    switch (valeur) {
        case EtatEnregistrement::aucun:
            return "aucun";
        case EtatEnregistrement::en_attente:
            return "en_attente";
        case EtatEnregistrement::televerse:
            return "televerse";
        case EtatEnregistrement::erreur:
            return "erreur";
        case EtatEnregistrement::local:
            return "local";
    }
    return "aucun";
}

}  // namespace tarvenn
