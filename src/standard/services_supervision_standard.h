// What the engine supervision asks of the phone-API side, served by it: directory reloads and their
// throttle, comfort and presence pushes, the transfer-note reader, forgetting the directory, the device
// identifier. Holds the phone-API client weakly: the program keeps it alive.
#pragma once

#include <memory>

#include "standard/client_standard.h"
#include "supervision/services_supervision.h"

namespace tarvenn::standard {

class ServicesSupervisionStandard : public supervision::ServicesSupervision {
  public:
    explicit ServicesSupervisionStandard(std::weak_ptr<ClientStandard> client) : client_(std::move(client)) {}

    asio::awaitable<bool> relire_annuaire_standard(coeur::CoeurPartage c) override;
    bool relecture_annuaire_permise(coeur::Coeur& c, uint64_t age_min_s) override;
    void appliquer_confort(coeur::CoeurPartage c, bool force) override;
    void synchroniser_presence(coeur::CoeurPartage c, bool force) override;
    std::vector<std::string> organisations_sans_cabinet(coeur::Coeur& c) override;
    void demander_note_transfert(coeur::CoeurPartage c) override;
    void oublier_annuaire_standard(coeur::CoeurPartage c) override;
    std::optional<std::string> identifiant_appareil(coeur::Coeur& c) override;

  private:
    std::weak_ptr<ClientStandard> client_;
};

// Places the phone-API side's services in the core state, for the engine supervision to call.
void placer_services_supervision(ClientStandardPartage client);

}  // namespace tarvenn::standard
