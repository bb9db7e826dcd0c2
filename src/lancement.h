// Start-up of the program: journal, runtime, the framework's plugins and states in their order, the
// application context, then the run loop until the application ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cadre/application.h"
#include "commandes/repartiteur.h"
#include "preparation/commandes_appli.h"

namespace tarvenn {

// What setup needs of the run that built the application: the runtime and the command dispatcher. It sits
// among the states, which the dispatcher holds: the run routine keeps both, this record refers to them.
struct EnvironnementLancement {
    execution::Runtime* runtime = nullptr;
    std::weak_ptr<commandes::Repartiteur> repartiteur;
    std::weak_ptr<cadre::EtatsApplication> etats;
};

// The run routine: returns the process's exit status once the application has ended.
int lancer_application(const std::vector<std::string>& arguments);

// The framework's builder with the plugins and states registered in their order, the setup routine and the
// command dispatcher.
cadre::ConstructeurApplication constructeur_application(std::shared_ptr<cadre::EtatsApplication> etats,
                                                        std::shared_ptr<cadre::PorteCommandes> porte);

}  // namespace tarvenn
