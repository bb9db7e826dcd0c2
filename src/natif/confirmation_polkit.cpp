// The authorisation client library is loaded at the first check, not at start: only its process subject is
// used, and it brings the system's service manager library and its compressors with it.
#include "natif/confirmation_polkit.h"

#include "commun/bibliotheque_chargee.h"
#include "journal/journal.h"
#include "natif/biometrie.h"

#include <gio/gio.h>
#include <polkit/polkit.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace tarvenn::natif {
namespace {

constexpr const char* cible_journal = "tarvenn_phone_lib::natif";
constexpr const char* nom_service = "org.freedesktop.PolicyKit1";
constexpr const char* chemin_autorite = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* interface_autorite = "org.freedesktop.PolicyKit1.Authority";
constexpr int delai_verification_ms = 10'000;
// The client library by its run-time name (the build finds it).
constexpr const char* bibliotheque_polkit = TARVENN_BIBLIOTHEQUE_POLKIT;

// The functions of the client library that make the check's subject.
struct FonctionsPolkit {
    decltype(&polkit_unix_process_new_for_owner) processus_nouveau;
    decltype(&polkit_unix_process_get_start_time) debut_processus;
};

// The library and its functions, or the loader's text. It stays loaded: it registers object types that
// cannot be unregistered.
std::expected<FonctionsPolkit, std::string> charger_polkit(const char* nom) {
    return commun::charger_bibliotheque<FonctionsPolkit>(nom, [](FonctionsPolkit& f, commun::Liaison& l) {
        l(f.processus_nouveau, "polkit_unix_process_new_for_owner");
        l(f.debut_processus, "polkit_unix_process_get_start_time");
    });
}

// The program's library, loaded once for every later check; another one (a test's) anew at each check.
std::expected<FonctionsPolkit, std::string> fonctions_polkit(const std::optional<std::string>& nom) {
    if (nom) return charger_polkit(nom->c_str());
    static const auto fonctions = [] {
        auto f = charger_polkit(bibliotheque_polkit);
        if (!f) journal(cible_journal)->info("confirmation du propriétaire : {}", f.error());
        return f;
    }();
    return fonctions;
}

template <class T, void (*Liberer)(T*)>
struct Garde {
    T* p = nullptr;
    ~Garde() {
        if (p != nullptr) Liberer(p);
    }
};

void liberer_objet(GObject* o) {
    g_object_unref(o);
}
void liberer_erreur(GError* e) {
    g_error_free(e);
}
void liberer_variant(GVariant* v) {
    g_variant_unref(v);
}
void liberer_texte(gchar* t) {
    g_free(t);
}

using GardeErreur = Garde<GError, liberer_erreur>;
using GardeVariant = Garde<GVariant, liberer_variant>;

struct GardeConnexion {
    GDBusConnection* c = nullptr;
    ~GardeConnexion() {
        if (c != nullptr) g_object_unref(c);
    }
};

// A private connection to the system bus: never the process-wide one, which ends the process when it closes.
GDBusConnection* connecter(const std::optional<std::string>& adresse_bus) {
    GardeErreur erreur;
    Garde<gchar, liberer_texte> adresse;
    if (adresse_bus) {
        adresse.p = g_strdup(adresse_bus->c_str());
    } else {
        adresse.p = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &erreur.p);
        if (adresse.p == nullptr) return nullptr;
    }
    return g_dbus_connection_new_for_address_sync(
        adresse.p,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &erreur.p);
}

// This process as the subject of the check, by process id, start time and user.
GVariant* sujet(const FonctionsPolkit& f) {
    PolkitSubject* cree = f.processus_nouveau(static_cast<gint>(getpid()), 0, static_cast<gint>(getuid()));
    Garde<GObject, liberer_objet> processus{G_OBJECT(cree)};
    // The object made just above is a process subject: the library's checked cast is not needed.
    const guint64 debut = f.debut_processus(reinterpret_cast<PolkitUnixProcess*>(cree));
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&details, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(getpid())));
    g_variant_builder_add(&details, "{sv}", "start-time", g_variant_new_uint64(debut));
    g_variant_builder_add(&details, "{sv}", "uid", g_variant_new_int32(static_cast<gint32>(getuid())));
    return g_variant_new("(s@a{sv})", "unix-process", g_variant_builder_end(&details));
}

// No details: the authorisation service refuses any from a caller that is neither root nor the action's owner
// ("Only trusted callers … can use CheckAuthorization() and pass details"), so the agent shows the message of
// the installed action rather than the caller's reason.
GVariant* arguments_verification(const FonctionsPolkit& f, guint32 drapeaux, const std::string& annulation) {
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
    return g_variant_new("(@(sa{sv})s@a{ss}us)", sujet(f), action_confirmation,
                         g_variant_builder_end(&details), drapeaux, annulation.c_str());
}

std::string nouvel_identifiant_annulation() {
    static std::atomic<unsigned> compteur{0};
    return "tarvenn-" + std::to_string(getpid()) + "-" + std::to_string(++compteur);
}

// An error of the service that means it cannot confirm at all: no service on the bus, action not installed.
bool sans_service(const GError* e) {
    if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE))
        return true;
    Garde<gchar, liberer_texte> nom{g_dbus_error_get_remote_error(e)};
    return nom.p != nullptr && std::string_view(nom.p) == "org.freedesktop.PolicyKit1.Error.Failed" &&
           std::string_view(e->message).find("is not registered") != std::string_view::npos;
}

bool annule_par_le_service(const GError* e) {
    Garde<gchar, liberer_texte> nom{g_dbus_error_get_remote_error(e)};
    return nom.p != nullptr && std::string_view(nom.p) == "org.freedesktop.PolicyKit1.Error.Cancelled";
}

ResultatBiometrie refus(const char* mot) {
    return {false, std::string(mot)};
}

}  // namespace

ConfirmationPolkit::ConfirmationPolkit(std::shared_ptr<SourceEcheances> echeances,
                                       std::optional<std::string> adresse_bus,
                                       std::optional<std::string> bibliotheque)
    : echeances_(std::move(echeances)),
      adresse_bus_(std::move(adresse_bus)),
      bibliotheque_(std::move(bibliotheque)) {}

EtatBiometrie ConfirmationPolkit::etat() const {
    EtatBiometrie etat;
    const auto polkit = fonctions_polkit(bibliotheque_);
    if (!polkit) return etat;
    GardeConnexion connexion{connecter(adresse_bus_)};
    if (connexion.c == nullptr) return etat;
    GardeErreur erreur;
    GardeVariant reponse{g_dbus_connection_call_sync(
        connexion.c, nom_service, chemin_autorite, interface_autorite, "CheckAuthorization",
        arguments_verification(*polkit, POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE,
                               nouvel_identifiant_annulation()),
        G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE, delai_verification_ms, nullptr, &erreur.p)};
    etat.verrouillage = reponse.p != nullptr;
    return etat;
}

ResultatBiometrie ConfirmationPolkit::confirmer(std::string_view /*raison*/) const {
    const auto polkit = fonctions_polkit(bibliotheque_);
    if (!polkit) return refus(issue::sans_verrouillage);
    GardeConnexion connexion{connecter(adresse_bus_)};
    if (connexion.c == nullptr) return refus(issue::sans_verrouillage);

    const std::string annulation = nouvel_identifiant_annulation();
    Garde<GObject, liberer_objet> annulable{G_OBJECT(g_cancellable_new())};
    GCancellable* a = G_CANCELLABLE(annulable.p);
    GardeErreur erreur;
    GardeVariant reponse;
    {
        // The prompt is withdrawn when the owner has not answered in time.
        auto echeance = echeances_->programmer(std::chrono::milliseconds(limite_confirmation_ms),
                                               [a] { g_cancellable_cancel(a); });
        reponse.p = g_dbus_connection_call_sync(
            connexion.c, nom_service, chemin_autorite, interface_autorite, "CheckAuthorization",
            arguments_verification(*polkit, POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION,
                                   annulation),
            G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, a, &erreur.p);
    }
    if (reponse.p == nullptr) {
        if (g_error_matches(erreur.p, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            // Tell the service to close its prompt; its answer no longer matters.
            GVariant* r = g_dbus_connection_call_sync(
                connexion.c, nom_service, chemin_autorite, interface_autorite, "CancelCheckAuthorization",
                g_variant_new("(s)", annulation.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                delai_verification_ms, nullptr, nullptr);
            if (r != nullptr) g_variant_unref(r);
            return refus(issue::annule);
        }
        if (sans_service(erreur.p)) return refus(issue::sans_verrouillage);
        if (annule_par_le_service(erreur.p)) return refus(issue::annule);
        journal(cible_journal)->info("confirmation du propriétaire : {}", erreur.p->message);
        return refus(issue::erreur);
    }

    gboolean autorise = FALSE;
    gboolean defi = FALSE;
    GVariant* details = nullptr;
    g_variant_get(reponse.p, "((bb@a{ss}))", &autorise, &defi, &details);
    GardeVariant garde_details{details};
    if (autorise) return {true, std::nullopt};
    const gchar* ecarte = nullptr;
    if (g_variant_lookup(details, "polkit.dismissed", "&s", &ecarte)) return refus(issue::annule);
    return refus(issue::erreur);
}

}  // namespace tarvenn::natif
