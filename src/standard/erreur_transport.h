// A transport failure of the phone API told to the user: a refused certificate said as such, anything else
// as the switch not answering.
#pragma once

#include "execution/http/erreur_http.h"
#include "standard/erreurs_standard.h"

namespace tarvenn::standard {

inline constexpr const char* texte_certificat_standard_refuse =
    "Le certificat du standard est refusé : connexion non sûre, rien n'a été envoyé.";

const char* texte_transport_standard(const execution::http::ErreurHttp& erreur);
ErreurStandard erreur_transport_standard(const execution::http::ErreurHttp& erreur);

}  // namespace tarvenn::standard
