// The desktop host of the phone core on GTK: events to the windows, the ringing state of the main window,
// notifications through the shell's notification layer, links opened in the browser, the pages' downloads
// saved like attachments.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bureau/notifications.h"
#include "cadre/application.h"
#include "coeur/hote_bureau.h"

namespace tarvenn::bureau {

// Whether a snapshot rings: a call in phase `sonne` while do-not-disturb is off.
bool instantane_sonne(const coeur::Instantane& instantane);

// The address handed to the browser: https to any host, http only to localhost or 127.0.0.1 exactly; the
// re-serialised form. None for anything else.
std::optional<std::string> adresse_navigateur(std::string_view url);

class HoteGtk final : public coeur::HoteBureau {
  public:
    HoteGtk(cadre::Application& application, std::shared_ptr<Notifications> notifications);

    void diffuser_etat(const coeur::Instantane& instantane, std::string_view texte) override;
    void diffuser_message(std::string_view texte) override;
    void afficher_notification(std::string_view titre, std::string_view texte) override;
    void ouvrir_navigateur(std::string_view url) override;
    void montrer_application() override;
    void afficher_appel_entrant(std::string_view titre, std::string_view texte) override;
    void retirer_notifications() override;
    void notifier_message_fil(std::optional<std::string_view> fil, std::string_view titre,
                              std::string_view texte) override;
    void diffuser_ouvrir_fil(std::string_view fil) override;
    void diffuser_evenement(const std::string& nom, const nlohmann::ordered_json& donnees) override {
        emettre(nom, donnees);
    }

    void definir_notifications(std::shared_ptr<Notifications> notifications);
    // The end of the run: nothing reaches the windows any more.
    void detacher();

  private:
    void emettre(const std::string& nom, const commun::Json& donnees);
    std::shared_ptr<Notifications> notifications();

    std::mutex verrou_;
    cadre::Application* application_;  // guarded by verrou_; null after detacher
    std::shared_ptr<Notifications> notifications_;
    std::mutex verrou_sonnerie_;
    bool sonnerie_montree_ = false;
};

}  // namespace tarvenn::bureau
