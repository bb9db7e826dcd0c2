// The supervision module's records attached to the core, and its reactions to the core's call events: a
// call the engine closed before the core knew it asks for a probe of the switch's SIP flow; an incoming call
// on an account asks the presence boards of the firms not yet read and, while calls ring through the
// switch, the transfer note.
#pragma once

#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "commun/boite.h"
#include "supervision/marques_flux.h"

namespace tarvenn::supervision {

class ModuleSupervision {
  public:
    ModuleSupervision(coeur::Coeur& c, coeur::ModulesCoeur& modules);

    // The supervision of the switch's SIP flow.
    coeur::Protege<commun::Boite<MarquesFlux>> marques_flux;
};

// Created with the core's first use of it; the program installs it at start.
ModuleSupervision& module_supervision(coeur::Coeur& c);
inline coeur::Protege<commun::Boite<MarquesFlux>>& marques_flux(coeur::Coeur& c) {
    return module_supervision(c).marques_flux;
}

}  // namespace tarvenn::supervision
