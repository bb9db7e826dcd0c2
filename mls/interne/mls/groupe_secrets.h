// The part of a group's state that Groupe holds apart: the epoch's secrets, the private keys of the
// tree and the retained past epochs, with what the current epoch's secret tree has left.
#pragma once

#include <deque>

#include "mls/arbre_secrets.h"
#include "mls/calendrier.h"
#include "mls/groupe.h"
#include "mls/treekem.h"

namespace tarvenn::mls {

struct Groupe::EpoquePassee {
    std::uint64_t epoque = 0;
    Octets secret_donnees_emetteur;
    ArbreSecrets arbre_secrets;
    std::vector<Octets> cles_signature;     // by leaf index, empty when blank
    std::vector<Identifiant> identifiants;  // by leaf index; empty for states saved before they were kept
    ContexteGroupe contexte;
};

struct Groupe::Secrets {
    ClesPrivees cles;
    SecretsEpoque epoque;
    ArbreSecrets arbre;
    std::deque<EpoquePassee> passees;
};

}  // namespace tarvenn::mls
