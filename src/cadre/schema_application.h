// The application scheme "tarvenn-app://localhost/": pages and assets answered from the embedded table,
// registered as secure and CORS-enabled so module scripts, crypto.subtle and the camera work.
#pragma once

#include "cadre/ressources.h"

#include <memory>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tarvenn::cadre {

void enregistrer_schema_application(WebKitWebContext* contexte, std::shared_ptr<const SourceRessources> source);

}  // namespace tarvenn::cadre
