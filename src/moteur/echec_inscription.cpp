#include "moteur/echec_inscription.h"

#include <string>

#include "commun/erreur_systeme.h"
#include "commun/texte.h"

namespace tarvenn::moteur {

namespace {

bool contient(std::string_view texte, std::string_view motif) {
    return texte.find(motif) != std::string_view::npos;
}

// Whether a run of exactly three digits of `t` (a status in the reason's words) is one `retenu` takes.
template <class Retenu>
bool un_statut(std::string_view t, Retenu retenu) {
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] < '0' || t[i] > '9') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9')
            ++j;
        if (j - i == 3 && retenu(t.substr(i, 3))) return true;
        i = j;
    }
    return false;
}

// A status among the reason's that ends a registration for good.
bool statut_definitif(std::string_view t) {
    return un_statut(t, [](std::string_view code) {
        return (code[0] == '4' || code[0] == '5' || code[0] == '6') && code != "408" && code != "503";
    });
}

// The reason carries a SIP status (from 300 to 699): the server answered. The engine gives a failed
// registration either as the server's status line or as the system's words for what kept the request from the
// server (nothing to send it from, nothing heard back).
bool statut_sip(std::string_view t) {
    return un_statut(t, [](std::string_view code) { return code[0] >= '3' && code[0] <= '6'; });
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
