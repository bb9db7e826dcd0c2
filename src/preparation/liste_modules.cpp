/*
 * Attaches six modules to a core in a fixed order, then the caller's optional additions, and
 * closes the module list.
 */
#include "preparation/liste_modules.h"

#include "dorsaline/module_dorsaline.h"
#include "messagerie/module_messagerie.h"
#include "postes/module_postes.h"
#include "standard/module_standard.h"
#include "supervision/module_supervision.h"
#include "visio/module_visio.h"

namespace tarvenn::preparation {

void attacher_modules(coeur::Coeur& c, const std::function<void(coeur::Coeur&)>& aussi) {
    c.modules.attacher<dorsaline::ModuleDorsaline>(c);
    c.modules.attacher<standard::ModuleStandard>(c);
    c.modules.attacher<supervision::ModuleSupervision>(c);
    c.modules.attacher<postes::ModulePostes>(c);
    c.modules.attacher<messagerie::ModuleMessagerie>(c);
    c.modules.attacher<visio::ModuleVisio>(c);
    // The default `aussi` is an empty function, which tests false; a given one must attach before
    // `fermer` closes the list.
    if (aussi) aussi(c);
    c.modules.fermer();
}

}  // namespace tarvenn::preparation
