// The common ground of the stations tests: the phone-API test ground (core, vault in memory, manual clock,
// fake phone API over TLS) with the stations module answering the phone API's hooks.
#pragma once

#include "commun/json_ecriture.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"
#include "postes/services_postes.h"
#include "standard/essai_standard.h"

namespace tarvenn::postes {

class EssaiPostes : public standard::EssaiStandard {
  protected:
    EssaiPostes() {
        client = std::make_shared<standard::ClientStandard>(coeur, http, client->configuration,
                                                            std::make_shared<ServicesStandardPostes>());
    }

    // The last snapshot's member `poste.occupant`, as JSON text.
    std::string occupant_publie() {
        const auto occupant = *occupant_poste(*coeur).verrouiller();
        if (!occupant) return "null";
        const auto& o = *occupant;
        nlohmann::ordered_json j{
            {"partage", o.partage},
            {"poste", commun::texte_ou_nul(o.poste)},
            {"personne", o.personne ? nlohmann::ordered_json(o.personne->id) : nlohmann::ordered_json()},
            {"fin", commun::texte_ou_nul(o.fin)}};
        return j.dump();
    }
};

}  // namespace tarvenn::postes
