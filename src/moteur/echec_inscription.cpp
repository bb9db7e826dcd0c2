#include "moteur/echec_inscription.h"

#include <string>

#include "commun/erreur_systeme.h"
#include "commun/texte.h"

namespace tarvenn::moteur {

namespace {

bool contient(std::string_view texte, std::string_view motif) {
    return texte.find(motif) != std::string_view::npos;
}

// A 3-digit status among the runs of digits of the reason that ends a registration for good.
bool statut_definitif(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] < '0' || t[i] > '9') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9')
            ++j;
        const auto code = t.substr(i, j - i);
        if (code.size() == 3 && (code[0] == '4' || code[0] == '5' || code[0] == '6') && code != "408" &&
            code != "503")
            return true;
        i = j;
    }
    return false;
}

// The reason carries a SIP status (a 3-digit run from 300 to 699): the server answered. The engine gives a
// failed registration either as the server's status line or as the system's words for what kept the request
// from the server (nothing to send it from, nothing heard back).
bool statut_sip(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] < '0' || t[i] > '9') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9')
            ++j;
        if (j - i == 3 && t[i] >= '3' && t[i] <= '6') return true;
        i = j;
    }
    return false;
}

}  // namespace

EchecInscription lire_echec_inscription(std::optional<std::string_view> raison) {
    if (!raison) return {};
    const std::string bas = commun::minuscules_ascii(*raison);
    EchecInscription echec;
    echec.passager = !statut_definitif(*raison) && !contient(bas, "unauthor") && !contient(bas, "forbidden");
    const auto code = commun::erreur_systeme_dans(*raison);
    if (code && commun::erreur_reseau_local(*code))
        echec.genre = GenreEchecInscription::hors_reseau;
    else if (code && commun::erreur_serveur_injoignable(*code))
        echec.genre = GenreEchecInscription::sans_reponse;
    else if (contient(bas, "403") || contient(bas, "forbidden"))
        echec.genre = GenreEchecInscription::interdit;
    else if (contient(bas, "401") || contient(bas, "unauthor"))
        echec.genre = GenreEchecInscription::identifiants_refuses;
    else if (contient(bas, "408") || contient(bas, "timeout") || contient(bas, "timed out"))
        echec.genre = GenreEchecInscription::sans_reponse;
    else if (contient(bas, "dns") || contient(bas, "resolve") || contient(bas, "not found"))
        echec.genre = GenreEchecInscription::adresse_introuvable;
    else if (!statut_sip(*raison))
        echec.genre = GenreEchecInscription::sans_reponse;
    return echec;
}

}  // namespace tarvenn::moteur
