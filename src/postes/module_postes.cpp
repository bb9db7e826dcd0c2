// The stations module's record.
#include "postes/module_postes.h"

#include "coeur/coeur.h"

namespace tarvenn::postes {

ModulePostes::ModulePostes(coeur::Coeur&, coeur::ModulesCoeur&) {}

ModulePostes& module_postes(coeur::Coeur& c) {
    return c.module<ModulePostes>();
}

}  // namespace tarvenn::postes
