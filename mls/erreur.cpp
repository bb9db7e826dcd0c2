/*
 * Maps each error code to a fixed French message for display or logs.
 */
#include "mls/erreur.h"

namespace tarvenn::mls {

// The result is a string literal: the caller may keep the pointer and must not free it.
const char* texte(Erreur e) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new code without a text.
    switch (e) {
        case Erreur::Tronque:
            return "message tronqué";
        case Erreur::Encodage:
            return "encodage invalide";
        case Erreur::OctetsEnTrop:
            return "octets en trop après le message";
        case Erreur::TropLong:
            return "longueur hors limites";
        case Erreur::Crypto:
            return "échec d'une opération cryptographique";
        case Erreur::ClePublique:
            return "clé publique invalide";
        case Erreur::Signature:
            return "signature invalide";
        case Erreur::Dechiffrement:
            return "déchiffrement impossible";
        case Erreur::Authentification:
            return "code d'authentification invalide";
        case Erreur::Arbre:
            return "arbre du groupe invalide";
        case Erreur::Generation:
            return "clé de message indisponible";
        case Erreur::NonPrisEnCharge:
            return "fonction non prise en charge";
    }
    // Covers a value outside the enumerators, such as a cast integer.
    return "erreur inconnue";
}

}  // namespace tarvenn::mls
