// The framework operations the page calls directly and that the window does not handle itself: the updater
// ("plugin:updater|…") and the process restart. Every other request goes on to the command dispatcher.
#pragma once

#include "cadre/etats.h"
#include "cadre/porte_commandes.h"
#include "execution/runtime.h"

#include <memory>

namespace tarvenn {

class PorteGreffons final : public cadre::PorteCommandes {
  public:
    PorteGreffons(std::shared_ptr<cadre::EtatsApplication> etats, execution::Runtime& runtime,
                  std::shared_ptr<cadre::PorteCommandes> suite);

    bool traiter(cadre::RequeteCommande requete, cadre::Repondeur repondre) override;

  private:
    std::shared_ptr<cadre::EtatsApplication> etats_;
    execution::Runtime& runtime_;
    std::shared_ptr<cadre::PorteCommandes> suite_;
};

// Replaces the running process with a new start of the installed program, with the same arguments.
// Returns only when that is impossible, with the reason.
std::string redemarrer_programme();

}  // namespace tarvenn
