// What the phone core asks of the phone-API side, filled in: keeping the note of an attended transfer for its
// end. The program's core services derive from this class (or call `retenir_note_transfert` themselves).
#pragma once

#include "coeur/services_coeur.h"

namespace tarvenn::standard {

class ServicesCoeurStandard : public coeur::ServicesCoeur {
  public:
    void retenir_note_transfert(coeur::Coeur& c, std::string_view id_appel, std::string_view cible,
                                std::string_view note) override;
};

}  // namespace tarvenn::standard
