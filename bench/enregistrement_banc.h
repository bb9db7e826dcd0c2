// What the recording bench and its recorder process share: the key both seal and open the recording with.
#pragma once

#include "coffre/fichier_scelle.h"

namespace tarvenn::banc {

inline const CleScellement cle_enregistrement{7, 7, 7};

}  // namespace tarvenn::banc
