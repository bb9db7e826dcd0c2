// The links of this module as the program sets them: the engine supervisor and the accounts of the engine
// supervision, the ringing files and the refresh steps through the supervision's services held by the core.
#pragma once

#include "suivi/liens_suivi.h"

namespace tarvenn::suivi {

// Everything wired that exists in the program; `finir_ne_pas_deranger` stays empty for the caller to set
// (the comfort settings' `regler_ne_pas_deranger`).
LiensSuivi liens_du_programme();

}  // namespace tarvenn::suivi
