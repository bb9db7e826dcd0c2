// libnotify behind the notification operations. Objects are kept (with a reference) as long as a click on
// them may come; the click arrives on the main loop. The library is loaded at the first notification or
// permission question, not at start.
#include "bureau/notifications.h"

#include "commun/bibliotheque_chargee.h"
#include "commun/uuid.h"
#include "journal/journal.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <algorithm>

namespace tarvenn::bureau {

// The functions of the client library that the notifications use.
struct FonctionsNotify {
    // Each pointer takes its type from the library's header, so calls are checked by the compiler
    // although the symbols are found at run time.
    decltype(&notify_is_initted) initialisee;
    decltype(&notify_init) initialiser;
    decltype(&notify_notification_new) nouvelle;
    decltype(&notify_notification_set_app_name) nom_application;
    decltype(&notify_notification_set_hint) indice;
    decltype(&notify_notification_add_action) action;
    decltype(&notify_notification_show) montrer;
    decltype(&notify_notification_update) mettre_a_jour;
    decltype(&notify_notification_close) fermer;
};

namespace {

// The client library by its run-time name (the build finds it).
constexpr const char* bibliotheque_notify = TARVENN_BIBLIOTHEQUE_NOTIFY;

constexpr std::string_view cible = "tarvenn_phone_lib::notifications";
constexpr const char* nom_serveur = "org.freedesktop.Notifications";

// Calls a bus method without arguments that answers a list of names, and looks for the
// notification server in it. An error, or no answer within 2000 ms, counts as absent.
bool nom_dans_liste(GDBusConnection* bus, const char* methode) {
    GError* erreur = nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", methode, nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &erreur);
    if (!r) {
        g_clear_error(&erreur);
        return false;
    }
    bool trouve = false;
    GVariantIter* noms = nullptr;
    const char* nom = nullptr;
    g_variant_get(r, "(as)", &noms);
    // The "&s" format lends each name from the variant without copying, so nothing is freed per
    // turn, and the variant must outlive the loop.
    while (g_variant_iter_loop(noms, "&s", &nom))
        if (g_strcmp0(nom, nom_serveur) == 0) trouve = true;
    g_variant_iter_free(noms);
    g_variant_unref(r);
    return trouve;
}

bool serveur_sur_le_bus() {
    GError* erreur = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
    if (!bus) {
        g_clear_error(&erreur);
        return false;
    }
    // The first list holds the names owned now, the second those the bus can start on demand; the
    // second call is made only when the first finds nothing.
    const bool present = nom_dans_liste(bus, "ListNames") || nom_dans_liste(bus, "ListActivatableNames");
    g_object_unref(bus);
    return present;
}

// The library and its functions, or the loader's text. It stays loaded: it registers object types that
// cannot be unregistered.
std::expected<FonctionsNotify, std::string> charger_notify(const char* nom) {
    // Every field of the structure needs its line here: one left out would stay unbound and be
    // called all the same.
    return commun::charger_bibliotheque<FonctionsNotify>(nom, [](FonctionsNotify& f, commun::Liaison& l) {
        l(f.initialisee, "notify_is_initted");
        l(f.initialiser, "notify_init");
        l(f.nouvelle, "notify_notification_new");
        l(f.nom_application, "notify_notification_set_app_name");
        l(f.indice, "notify_notification_set_hint");
        l(f.action, "notify_notification_add_action");
        l(f.montrer, "notify_notification_show");
        l(f.mettre_a_jour, "notify_notification_update");
        l(f.fermer, "notify_notification_close");
    });
}

std::shared_ptr<const FonctionsNotify> charger(const char* nom) {
    auto f = charger_notify(nom);
    // Not having the library is an ordinary case: it is logged as information, and the null result
    // makes the callers show nothing.
    if (!f) {
        journal(cible)->info("notifications : {}", f.error());
        return nullptr;
    }
    return std::make_shared<const FonctionsNotify>(*f);
}

// The program's library, loaded once for every later use.
std::shared_ptr<const FonctionsNotify> notify_par_defaut() {
    // The static also keeps a failure: a library that did not load is not tried again during the
    // run.
    static const auto fonctions = charger(bibliotheque_notify);
    return fonctions;
}

// What a notification's default action needs: the object that made it, and the thread it belongs to.
struct Clic {
    // Weak, because the notifications object keeps the notification, which keeps this: a shared
    // pointer would close a cycle and none would be freed.
    std::weak_ptr<Notifications> notifications;
    std::string fil;
};

// A click that comes after the notifications object is gone finds an expired pointer and does
// nothing.
void sur_action(NotifyNotification*, char*, gpointer donnees) {
    const auto* clic = static_cast<Clic*>(donnees);
    if (auto n = clic->notifications.lock()) n->sur_clic(clic->fil);
}

void liberer_clic(gpointer donnees) {
    delete static_cast<Clic*>(donnees);
}

}  // namespace

std::shared_ptr<Notifications> Notifications::creer(std::shared_ptr<SortiesBureau> sorties,
                                                    std::optional<std::string> bibliotheque) {
    // The constructor is private, which rules out make_shared. Shared ownership is required, since
    // preparer takes a weak pointer to the object.
    return std::shared_ptr<Notifications>(new Notifications(std::move(sorties), std::move(bibliotheque)));
}

Notifications::Notifications(std::shared_ptr<SortiesBureau> sorties, std::optional<std::string> bibliotheque)
    : sorties_(std::move(sorties)), bibliotheque_(std::move(bibliotheque)) {}

const FonctionsNotify* Notifications::fonctions() {
    // One load and one initialisation per object, even with several threads calling. The test
    // before initialising matters because the library's state belongs to the whole process, and
    // another object may have set it already.
    std::call_once(bibliotheque_lue_, [this] {
        fonctions_ = bibliotheque_ ? charger(bibliotheque_->c_str()) : notify_par_defaut();
        if (fonctions_ && !fonctions_->initialisee()) fonctions_->initialiser("Tarvenn Phone");
    });
    return fonctions_.get();
}

// Only gives back the references held; no notification is closed here.
Notifications::~Notifications() {
    for (auto& [id, n] : appels_)
        g_object_unref(n);
    for (auto& [cle, n] : fils_)
        g_object_unref(n);
    for (auto* n : simples_)
        g_object_unref(n);
}

bool Notifications::serveur_present() {
    // The library comes first: without it the bus is not asked. The nested call is sound because
    // fonctions has its own once flag and never comes back here.
    std::call_once(serveur_lu_, [this] { serveur_ = fonctions() != nullptr && serveur_sur_le_bus(); });
    return serveur_;
}

std::optional<std::string> Notifications::etat_autorisation() {
    if (!serveur_present()) return std::nullopt;
    return "autorisees";
}

void Notifications::demander() {
    if (!serveur_present()) return;
    journal(cible)->info("notifications : autorisation {}", "accordée");
    if (auto etat = etat_autorisation(); etat && sorties_) sorties_->emettre("notifications_systeme", *etat);
}

// Builds a notification without showing it and returns its sole reference to the caller, or null
// without the library. `son` may be null for no sound, and `fil` is what sur_clic will receive.
NotifyNotification* Notifications::preparer(std::string_view titre, std::string_view texte, const char* son,
                                            std::string fil) {
    const FonctionsNotify* f = fonctions();
    if (!f) return nullptr;
    // The views are copied into strings because the library wants null-terminated text, which a
    // view does not promise.
    NotifyNotification* n = f->nouvelle(std::string(titre).c_str(), std::string(texte).c_str(), nullptr);
    f->nom_application(n, "Tarvenn Phone");
    f->indice(n, "desktop-entry", g_variant_new_string("re.tarvenn.phone"));
    if (son) f->indice(n, "sound-name", g_variant_new_string(son));
    auto* clic = new Clic{weak_from_this(), std::move(fil)};
    // The action owns `clic` from here on and frees it through liberer_clic.
    f->action(n, "default", "Ouvrir", NOTIFY_ACTION_CALLBACK(sur_action), clic, liberer_clic);
    return n;
}

void Notifications::montrer(NotifyNotification* notification) {
    GError* erreur = nullptr;
    // fonctions() is not null here, since a notification can only come from preparer, which had
    // the library.
    if (!fonctions()->montrer(notification, &erreur)) {
        journal(cible)->warn("notification non remise : {}", erreur ? erreur->message : "erreur inconnue");
        g_clear_error(&erreur);
    }
}

void Notifications::afficher_notification(std::string_view titre, std::string_view texte) {
    NotifyNotification* n = preparer(titre, texte, nullptr, {});
    if (!n) return;
    montrer(n);
    std::lock_guard garde(verrou_);
    simples_.push_back(n);
    // The list takes over the reference from preparer. At the 65th plain notification the oldest
    // is released, so the list stays at 64.
    while (simples_.size() > appels_notifies_max) {
        g_object_unref(simples_.front());
        simples_.pop_front();
    }
}

void Notifications::notifier_message_fil(const std::optional<std::string>& cle, std::string_view titre,
                                         std::string_view texte) {
    if (!cle) return afficher_notification(titre, texte);
    NotifyNotification* n = nullptr;
    {
        std::lock_guard garde(verrou_);
        // Takes a second reference under the lock, so the notification stays valid once the lock
        // is released, when it is updated and shown.
        if (auto it = fils_.find(*cle); it != fils_.end())
            n = static_cast<NotifyNotification*>(g_object_ref(it->second));
    }
    if (n) {
        // Updating the same object replaces the text on screen instead of stacking a second
        // notification, and its click action, set at creation, still names the thread.
        fonctions()->mettre_a_jour(n, std::string(titre).c_str(), std::string(texte).c_str(), nullptr);
    } else {
        n = preparer(titre, texte, "message-new-instant", "fil:" + *cle);
        if (!n) return;
        // Two references are now held: one for the map, one for this method, which drops its own
        // at the end on both paths. With key "42", the click identifier is "fil:42".
        g_object_ref(n);
        std::lock_guard garde(verrou_);
        fils_.emplace(*cle, n);
    }
    montrer(n);
    g_object_unref(n);
}

void Notifications::afficher_appel_entrant(std::string_view titre, std::string_view texte) {
    NotifyNotification* n = preparer(titre, texte, "phone-incoming-call", {});
    if (!n) return;
    montrer(n);
    // Without a server there is nothing to withdraw later, so the reference is dropped instead of
    // being kept under an identifier.
    if (!serveur_present()) {
        g_object_unref(n);
        return;
    }
    auto uuid = commun::nouvel_uuid_v4();
    std::lock_guard garde(verrou_);
    appels_.emplace_back("appel:" + uuid.value_or(""), n);
    while (appels_.size() > appels_notifies_max) {
        g_object_unref(appels_.front().second);
        appels_.pop_front();
    }
}

void Notifications::retirer_notifications() {
    std::deque<std::pair<std::string, NotifyNotification*>> pris;
    {
        std::lock_guard garde(verrou_);
        // The list is emptied in one step under the lock and the closing done outside it, so calls
        // to the server do not hold up other threads. A call added meanwhile goes to the new list
        // and stays.
        pris.swap(appels_);
    }
    // Only notifications made through the loaded library are kept.
    for (auto& [id, n] : pris) {
        fonctions()->fermer(n, nullptr);
        g_object_unref(n);
    }
}

std::vector<std::string> Notifications::appels_notifies() const {
    std::lock_guard garde(verrou_);
    std::vector<std::string> ids;
    for (const auto& [id, n] : appels_)
        ids.push_back(id);
    return ids;
}

void Notifications::sur_clic(std::string_view fil) {
    if (!sorties_) return;
    sorties_->montrer_principale();
    // At least five characters means a key that is not empty: "fil:42" emits "42", while "fil:"
    // alone or an empty identifier only shows the main window.
    if (fil.size() >= 5 && fil.starts_with("fil:"))
        sorties_->emettre("ouvrir_fil", std::string(fil.substr(4)));
}

}  // namespace tarvenn::bureau
