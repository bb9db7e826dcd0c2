/*
 * Builds the HTTP engine's typed failures, whose text is the fixed words of their kind, then the
 * detail if there is one.
 */
#include "execution/http/erreur_http.h"

namespace tarvenn::execution::http {

const char* libelle(GenreErreurHttp genre) {
    switch (genre) {
        case GenreErreurHttp::delai_depasse:
            return "délai dépassé";
        case GenreErreurHttp::connexion:
            return "connexion impossible";
        case GenreErreurHttp::certificat:
            return "certificat du serveur refusé";
        case GenreErreurHttp::tls:
            return "échec de la connexion sécurisée";
        case GenreErreurHttp::annulee:
            return "requête annulée";
        case GenreErreurHttp::trop_grande:
            return "réponse trop grande";
        case GenreErreurHttp::requete_invalide:
            return "requête invalide";
        case GenreErreurHttp::autre:
            // Leaves the switch for the general text below, which also serves a value outside the
            // enumeration.
            break;
    }
    return "échec de la requête";
}

ErreurHttp erreur_http(GenreErreurHttp genre, const std::string& detail) {
    // `connexion` with the detail "refus" gives "connexion impossible (refus)"; an empty detail
    // adds no parentheses.
    std::string texte = libelle(genre);
    if (!detail.empty()) texte += " (" + detail + ")";
    return ErreurHttp{genre, std::move(texte), std::nullopt};
}

}  // namespace tarvenn::execution::http
