// System notifications through the desktop's notification server (libnotify): permission state, incoming
// calls kept by identifier to be withdrawn, one per message thread, and a click that opens the thread.
#pragma once

#include "bureau/sorties_bureau.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _NotifyNotification NotifyNotification;

namespace tarvenn::bureau {

struct FonctionsNotify;

inline constexpr std::size_t appels_notifies_max = 64;

class Notifications : public std::enable_shared_from_this<Notifications> {
  public:
    // `sorties`: where a click shows the main window and emits `ouvrir_fil`; none before start-up sets it.
    // `bibliotheque`: the notification client library, loaded at the first use (not here), or none for the
    // program's own. Without it nothing is shown, as without a server.
    static std::shared_ptr<Notifications> creer(std::shared_ptr<SortiesBureau> sorties,
                                                std::optional<std::string> bibliotheque = std::nullopt);
    ~Notifications();
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    // A notification server owns the session bus name, or can be started on demand, and the client library
    // is loaded. Asked once.
    bool serveur_present();
    // "autorisees" with a server, none without.
    std::optional<std::string> etat_autorisation();
    // No prompt exists here: with a server the answer is "granted" at once (log line, then the event
    // `notifications_systeme`); without one nothing happens.
    void demander();

    // A notification without thread.
    void afficher_notification(std::string_view titre, std::string_view texte);
    // A message notification of thread `cle` (it replaces the thread's previous one); without key, plain.
    void notifier_message_fil(const std::optional<std::string>& cle, std::string_view titre,
                              std::string_view texte);
    // An incoming-call notification with the identifier "appel:" + a fresh UUID; the newest 64 are kept.
    void afficher_appel_entrant(std::string_view titre, std::string_view texte);
    // Withdraws the incoming-call notifications kept so far and forgets them.
    void retirer_notifications();
    // The identifiers of the incoming-call notifications kept, oldest first.
    std::vector<std::string> appels_notifies() const;

    // A click on a notification whose thread identifier is `fil` (empty when it has none).
    void sur_clic(std::string_view fil);

  private:
    Notifications(std::shared_ptr<SortiesBureau> sorties, std::optional<std::string> bibliotheque);
    // The client library's functions (loaded and initialised at the first call), or null without it.
    const FonctionsNotify* fonctions();
    NotifyNotification* preparer(std::string_view titre, std::string_view texte, const char* son,
                                 std::string fil);
    void montrer(NotifyNotification* notification);

    std::shared_ptr<SortiesBureau> sorties_;
    std::optional<std::string> bibliotheque_;
    std::once_flag bibliotheque_lue_;
    std::shared_ptr<const FonctionsNotify> fonctions_;
    std::once_flag serveur_lu_;
    bool serveur_ = false;
    mutable std::mutex verrou_;
    std::deque<std::pair<std::string, NotifyNotification*>> appels_;
    std::map<std::string, NotifyNotification*> fils_;
    std::deque<NotifyNotification*> simples_;
};

}  // namespace tarvenn::bureau
