// The table of pages and assets embedded in the program, served under the application scheme.
#pragma once

#include "cadre/ressources.h"

#include <memory>

namespace tarvenn::interface {

std::shared_ptr<const cadre::SourceRessources> table_ressources();

}  // namespace tarvenn::interface
