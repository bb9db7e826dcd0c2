// The start-up steps of the desktop features.
#include "bureau/demarrage_bureau.h"

#include "bureau/actions_bureau.h"
#include "bureau/barre.h"
#include "bureau/notifications.h"
#include "bureau/raccourcis_globaux.h"
#include "bureau/sorties_application.h"
#include "bureau/systeme_reglages.h"
#include "bureau/traitement_liens.h"
#include "journal/journal.h"

#include <utility>

namespace tarvenn::bureau {
namespace {

constexpr std::string_view cible = "tarvenn_phone_lib::bureau";

// The bureau holds its outputs by their general type; the cast gives null when they are not those
// of `sorties_application`. Attaching and detaching then do nothing, while `installer_barre`
// fails.
std::shared_ptr<SortiesApplication> sorties_de(Bureau& bureau) {
    return std::dynamic_pointer_cast<SortiesApplication>(bureau.sorties);
}

}  // namespace

std::shared_ptr<SortiesBureau> sorties_application() {
    return std::make_shared<SortiesApplication>();
}

// Only the address is handed over, so `detacher_application` must run before the application is
// destroyed.
void attacher_application(Bureau& bureau, cadre::Application& application) {
    if (auto s = sorties_de(bureau)) s->attacher(&application);
}

void detacher_application(Bureau& bureau) {
    if (auto s = sorties_de(bureau)) {
        s->attacher(nullptr);
        // The tick callback is emptied together with the application pointer, so neither is left
        // set after exit.
        s->definir_coche({});
    }
}

void installer_notifications(Bureau& bureau, std::optional<std::string> bibliotheque) {
    auto notifications = Notifications::creer(bureau.sorties, std::move(bibliotheque));
    // A missing server does not fail the setup: it is logged, and the object is still given to the
    // bureau.
    if (!notifications->serveur_present())
        journal(cible)->info(
            "notifications : aucun serveur de notifications sur le bus de session (ou bibliothèque libnotify "
            "absente), les notifications système ne seront pas montrées");
    bureau.definir_notifications(std::move(notifications));
}

void traiter_liens_demarrage(Bureau& bureau, const std::vector<std::string>& arguments) {
    traiter_liens_lancement(bureau, arguments);
}

void installer_raccourcis(const std::shared_ptr<Bureau>& bureau, const Reglages& reglages) {
    // The service is created once; a later call keeps it and only applies the settings again.
    if (!bureau->raccourcis()) {
        // The callback holds the bureau weakly because the bureau keeps the shortcuts: a strong
        // pointer would make a cycle. Once the bureau is gone, the lock gives null and the key
        // press is ignored.
        bureau->definir_raccourcis(
            raccourcis_keybinder([faible = std::weak_ptr<Bureau>(bureau)](std::uint32_t id) {
                if (auto b = faible.lock()) sur_raccourci_global(*b, id);
            }));
    }
    // Null stands for "no earlier record", as nothing has been applied yet at setup. This comes
    // after the service is set, since applying the settings registers the shortcuts.
    appliquer_reglages_systeme(*bureau, nullptr, reglages);
}

std::expected<void, std::string> installer_barre(const std::shared_ptr<Bureau>& bureau,
                                                 bool ne_pas_deranger) {
    auto sorties = sorties_de(*bureau);
    if (!sorties) return std::unexpected(std::string("barre sans application"));
    auto barre = construire_menu_barre(bureau, *sorties, ne_pas_deranger);
    if (!barre) return std::unexpected(barre.error());
    return {};
}

void sur_seconde_instance_bureau(Bureau& bureau, const std::vector<std::string>& arguments) {
    traiter_seconde_instance(bureau, arguments);
}

}  // namespace tarvenn::bureau
