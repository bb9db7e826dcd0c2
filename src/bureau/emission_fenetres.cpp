// The native commands' emitter: the application is reached under a lock that the end of the run clears.
#include "bureau/emission_fenetres.h"

#include "natif/emission_natif.h"

#include <mutex>

namespace tarvenn {
namespace {

struct LienFenetres {
    std::mutex verrou;
    cadre::Application* application = nullptr;
};

}  // namespace

void placer_emission_natif(cadre::Application& application) {
    auto lien = std::make_shared<LienFenetres>();
    lien->application = &application;
    application.etats().placer(lien);
    application.etats().placer(std::make_shared<natif::EmissionNatif>(
        natif::EmissionNatif{[lien](const std::string& nom, const commun::Json& donnees) {
            std::lock_guard garde(lien->verrou);
            if (lien->application) lien->application->emettre(nom, donnees);
        }}));
}

void fermer_emission_natif(cadre::Application& application) {
    if (auto lien = application.etats().obtenir<LienFenetres>()) {
        std::lock_guard garde(lien->verrou);
        lien->application = nullptr;
    }
}

}  // namespace tarvenn
