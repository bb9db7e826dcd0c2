// The core's hooks served by the phone-API side.
#include "standard/services_standard.h"

#include "standard/notes_transfert.h"

namespace tarvenn::standard {

void ServicesCoeurStandard::retenir_note_transfert(coeur::Coeur& c, std::string_view id_appel,
                                                   std::string_view cible, std::string_view note) {
    standard::retenir_note_transfert(c, id_appel, cible, note);
}

}  // namespace tarvenn::standard
