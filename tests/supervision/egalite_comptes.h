// Member-wise equality of the engine's account records, for the tests' comparisons.
#pragma once

#include "moteur/compte_sip.h"

namespace tarvenn::moteur {

inline bool operator==(const CompteStandard& a, const CompteStandard& b) {
    return a.serveur == b.serveur && a.utilisateur == b.utilisateur && a.motDePasse == b.motDePasse;
}

inline bool operator==(const CompteSip& a, const CompteSip& b) {
    return a.utilisateur == b.utilisateur && a.motDePasse == b.motDePasse && a.domaine == b.domaine &&
           a.proxy == b.proxy && a.identifiantAuth == b.identifiantAuth && a.nomAffiche == b.nomAffiche &&
           a.transport == b.transport;
}

}  // namespace tarvenn::moteur
