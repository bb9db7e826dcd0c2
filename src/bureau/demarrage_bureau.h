// The start-up steps of the shell's desktop features on GTK, one function each: outputs made for the bureau
// built with the dispatcher, then at setup attached, notifications, first-launch links, shortcuts with system
// settings, tray; second launches; exit.
#pragma once

#include "bureau/bureau.h"
#include "cadre/application.h"
#include "reglages/reglages.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::bureau {

// The outputs of the GTK application, given to `creer_bureau`: they act once `attacher_application` ran.
std::shared_ptr<SortiesBureau> sorties_application();

// Setup: windows, events and quitting now reach `application`.
void attacher_application(Bureau& bureau, cadre::Application& application);
// Exit: nothing reaches the application any more.
void detacher_application(Bureau& bureau);

// Setup: notifications through the desktop's server; without one (or without the client library, the
// program's own unless `bibliotheque` names another), logs that none will be shown. The desktop host reaches
// them through `bureau.notifications()`.
void installer_notifications(Bureau& bureau, std::optional<std::string> bibliotheque = std::nullopt);

// Setup, after the links: the program's own arguments (every one after the first not beginning with "--").
void traiter_liens_demarrage(Bureau& bureau, const std::vector<std::string>& arguments);

// Setup: the key-binding service (on the main thread), then the system settings applied whole (start at
// login aligned, shortcuts registered, mini window's flag).
void installer_raccourcis(const std::shared_ptr<Bureau>& bureau, const Reglages& reglages);

// Setup: the tray icon and its menu, the do-not-disturb item ticked from the snapshot. A failure fails setup.
std::expected<void, std::string> installer_barre(const std::shared_ptr<Bureau>& bureau, bool ne_pas_deranger);

// The single-instance handler's body: the main window forward, then each argument as a link.
void sur_seconde_instance_bureau(Bureau& bureau, const std::vector<std::string>& arguments);

}  // namespace tarvenn::bureau
