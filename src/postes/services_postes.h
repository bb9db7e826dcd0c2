// This module's answers to the hooks of the phone-API side and of the engine supervision: derived tables,
// the end of an occupant session, a station held by a member, occupancy re-reads and other organisations'
// boards; and what start-up reads for the station (occupant token, station file).
#pragma once

#include <memory>

#include "postes/module_postes.h"
#include "standard/client_standard.h"
#include "standard/services_standard_supervision.h"
#include "standard/services_supervision_standard.h"

namespace tarvenn::postes {

class ServicesStandardPostes : public standard::ServicesStandardSupervision {
  public:
    void recalculer_annuaire_derive(coeur::Coeur& c) override;
    bool verifier_fin_session_occupant(coeur::Coeur& c) override;
    bool poste_occupe_par_membre(coeur::Coeur& c) override;
    void oublier_occupant(coeur::Coeur& c) override { postes::oublier_occupant(c); }
};

class ServicesSupervisionPostes : public standard::ServicesSupervisionStandard {
  public:
    explicit ServicesSupervisionPostes(std::weak_ptr<standard::ClientStandard> client)
        : standard::ServicesSupervisionStandard(client), client_(std::move(client)) {}

    void actualiser_presence(coeur::CoeurPartage c, std::string organisation) override;
    void relire_occupants(coeur::CoeurPartage c) override;
    // Also forgets the stored presence board.
    void oublier_annuaire_standard(coeur::CoeurPartage c) override;

  private:
    std::weak_ptr<standard::ClientStandard> client_;
};

// Places this module's supervision services in the core state (in place of the phone API's plain ones).
void placer_services_supervision_postes(standard::ClientStandardPartage client);

// At start, with the switch account stored: hands the vault's occupant token to the token table (or clears
// the entry when the value has not the token form), reads poste-standard.json as the station record, and
// recomputes the derived tables.
void preparer_postes_au_demarrage(coeur::Coeur& c);

}  // namespace tarvenn::postes
