// The video module's shared context and its compiled-in configuration.
#include "visio/contexte_visio.h"

#include "visio/lien_salle.h"

namespace tarvenn::visio {

ConfigurationVisio configuration_visio_compilee() {
    ConfigurationVisio c;
    c.hotes_visio = {"visio.tarvenn.example"};
    return c;
}

std::optional<std::string> ContexteVisio::verifier_lien(std::string_view lien) const {
    return verifier_lien_salle(lien, configuration.hotes_visio);
}

}  // namespace tarvenn::visio
