// The desktop host as the phone core sees it: events to the interface, system notifications, links and the
// main window. The shell implements it; none of its operations fails towards the core.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/instantane.h"

namespace tarvenn::coeur {

class HoteBureau {
  public:
    virtual ~HoteBureau() = default;

    // Emits `etat` with the written snapshot (`texte`, its JSON text) and updates the ringing state of the
    // main window. The core calls it only with a text that differs from the previous call's.
    virtual void diffuser_etat(const Instantane& instantane, std::string_view texte) = 0;
    // Emits `message` with a text for the user.
    virtual void diffuser_message(std::string_view texte) = 0;
    virtual void afficher_notification(std::string_view titre, std::string_view texte) = 0;
    virtual void ouvrir_navigateur(std::string_view url) = 0;
    virtual void montrer_application() = 0;
    virtual void afficher_appel_entrant(std::string_view titre, std::string_view texte) = 0;
    virtual void retirer_notifications() = 0;
    // A missed call of the outside account: shown as a plain notification on this desktop.
    virtual void afficher_appel_manque(std::string_view titre, std::string_view texte) {
        afficher_notification(titre, texte);
    }
    // A message notification grouped under its thread ("fil:" + key) when there is one.
    virtual void notifier_message_fil(std::optional<std::string_view> /*fil*/, std::string_view titre,
                                      std::string_view texte) {
        afficher_notification(titre, texte);
    }
    // Emits `ouvrir_fil` with the key of a message thread to open.
    virtual void diffuser_ouvrir_fil(std::string_view /*fil*/) {}
    // Nothing to withdraw on this desktop.
    virtual void effacer_notifications_messages() {}
    // Emits any other interface event (video offers, a closed video room) with its JSON payload.
    virtual void diffuser_evenement(const std::string& /*nom*/, const nlohmann::ordered_json& /*donnees*/) {}
};

using HoteBureauPartage = std::shared_ptr<HoteBureau>;

}  // namespace tarvenn::coeur
