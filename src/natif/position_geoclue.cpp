// GeoClue2 over GDBus, on a private main context of the calling worker: Manager.GetClient, the client's
// desktop id and accuracy, Start, the Location property polled, Stop.
#include "natif/position_geoclue.h"

#include "natif/contexte_glib.h"

#include <gio/gio.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tarvenn::natif {
namespace {

constexpr const char* service = "org.freedesktop.GeoClue2";
constexpr const char* interface_client = "org.freedesktop.GeoClue2.Client";
constexpr const char* interface_position = "org.freedesktop.GeoClue2.Location";
constexpr gint limite_appel_ms = 10'000;
constexpr guint32 niveau_exact = 8;
// A fix aged exactly 120,000 ms is already too old, as lire_fix compares with >=.
constexpr std::int64_t age_max_ms = 120'000;

// Drops the reference held on the connection on every return path; a null one, left by a failed
// opening, is skipped.
struct Bus {
    GDBusConnection* connexion = nullptr;
    ~Bus() {
        if (connexion) g_object_unref(connexion);
    }
};

enum class Echec { indisponible, refusee };

// Takes ownership of the error and frees it. Only the two D-Bus codes tested here count as a
// refusal; a timeout, any other error or a null one gives `indisponible`.
Echec echec_de(GError* erreur) {
    const bool refus = erreur && (g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
                                  g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED));
    g_clear_error(&erreur);
    return refus ? Echec::refusee : Echec::indisponible;
}

// Waits at most limite_appel_ms for the reply. A floating `parametres` is consumed by the call,
// and the reply belongs to the caller, who must unref it. With `type_reponse` set, a reply of
// another type becomes an error, so callers can unpack it without checking; null accepts any type.
std::expected<GVariant*, Echec> appeler(GDBusConnection* c, const char* chemin, const char* interface,
                                        const char* methode, GVariant* parametres, const char* type_reponse) {
    GError* erreur = nullptr;
    GVariant* r = g_dbus_connection_call_sync(c, service, chemin, interface, methode, parametres,
                                              type_reponse ? G_VARIANT_TYPE(type_reponse) : nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, limite_appel_ms, nullptr, &erreur);
    if (!r) return std::unexpected(echec_de(erreur));
    return r;
}

std::expected<void, Echec> ecrire_propriete(GDBusConnection* c, const char* chemin, const char* nom,
                                            GVariant* valeur) {
    // The new tuple takes over the floating `valeur`, so only the reply is left to release.
    auto r = appeler(c, chemin, "org.freedesktop.DBus.Properties", "Set",
                     g_variant_new("(ssv)", interface_client, nom, valeur), nullptr);
    if (!r) return std::unexpected(r.error());
    g_variant_unref(*r);
    return {};
}

// The value of one property (caller unrefs), or the failure.
std::expected<GVariant*, Echec> lire_propriete(GDBusConnection* c, const char* chemin, const char* interface,
                                               const char* nom) {
    auto r = appeler(c, chemin, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", interface, nom), "(v)");
    if (!r) return std::unexpected(r.error());
    GVariant* valeur = nullptr;
    // Unboxing gives a new reference, so the value outlives the outer tuple released next.
    g_variant_get(*r, "(v)", &valeur);
    g_variant_unref(*r);
    return valeur;
}

// None covers both a failed call and a value that is not a double. lire_fix then counts the fix as
// not ready and polling goes on, whereas a failed read of Location or Timestamp ends it.
std::optional<double> lire_double(GDBusConnection* c, const char* chemin, const char* nom) {
    auto v = lire_propriete(c, chemin, interface_position, nom);
    if (!v) return std::nullopt;
    std::optional<double> d;
    if (g_variant_is_of_type(*v, G_VARIANT_TYPE_DOUBLE)) d = g_variant_get_double(*v);
    g_variant_unref(*v);
    return d;
}

// The client's current fix when it is usable; none when there is none yet; the failure when the service
// stops answering.
std::expected<std::optional<Position>, Echec> lire_fix(GDBusConnection* c, const std::string& client,
                                                       const ReglagesPosition& reglages) {
    auto v = lire_propriete(c, client.c_str(), interface_client, "Location");
    if (!v) return std::unexpected(v.error());
    // The path "/" means no location yet; a value of another type is turned into it, so it also
    // leads to another try.
    std::string chemin =
        g_variant_is_of_type(*v, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(*v, nullptr) : "/";
    g_variant_unref(*v);
    if (chemin == "/") return std::nullopt;
    const auto lat = lire_double(c, chemin.c_str(), "Latitude");
    const auto lon = lire_double(c, chemin.c_str(), "Longitude");
    const auto precision = lire_double(c, chemin.c_str(), "Accuracy");
    auto horodatage = lire_propriete(c, chemin.c_str(), interface_position, "Timestamp");
    if (!horodatage) return std::unexpected(horodatage.error());
    // These stay at zero when the type differs, which gives the instant 0, far too old for the age
    // test on a present-day clock.
    guint64 secondes = 0, micro = 0;
    if (g_variant_is_of_type(*horodatage, G_VARIANT_TYPE("(tt)")))
        g_variant_get(*horodatage, "(tt)", &secondes, &micro);
    g_variant_unref(*horodatage);
    if (!lat || !lon || !precision || std::isnan(*precision) || *precision < 0) return std::nullopt;
    // Brings both parts to milliseconds: 1,700,000,000 s and 250,000 µs give 1,700,000,000,250.
    const std::int64_t instant_ms =
        static_cast<std::int64_t>(secondes) * 1000 + static_cast<std::int64_t>(micro / 1000);
    const std::int64_t maintenant = reglages.maintenant_ms
                                        ? reglages.maintenant_ms()
                                        : std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
    if (maintenant - instant_ms >= age_max_ms) return std::nullopt;
    return Position{*lat, *lon, *precision};
}

std::string texte_echec(Echec e) {
    return e == Echec::refusee ? texte_position_refusee : texte_position_indisponible;
}

}  // namespace

std::expected<Position, std::string> position_geoclue(const ReglagesPosition& reglages) {
    // Declared before the connection, hence destroyed after it: the connection's reference is
    // dropped while this context is still the thread default.
    ContexteLocal local;
    Bus bus;
    GError* erreur = nullptr;
    if (reglages.adresse_bus) {
        // A connection opened by address must be told that it talks to a message bus, so that it
        // registers there and gets a unique name; g_bus_get_sync sees to this itself.
        bus.connexion = g_dbus_connection_new_for_address_sync(
            reglages.adresse_bus->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &erreur);
    } else {
        bus.connexion = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &erreur);
    }
    // The cause of a failed opening is dropped: it is reported as unavailable, never as refused.
    g_clear_error(&erreur);
    if (!bus.connexion) return std::unexpected(std::string(texte_position_indisponible));
    GDBusConnection* c = bus.connexion;

    auto r = appeler(c, "/org/freedesktop/GeoClue2/Manager", "org.freedesktop.GeoClue2.Manager", "GetClient",
                     nullptr, "(o)");
    if (!r) return std::unexpected(texte_echec(r.error()));
    // The & in the format borrows the string inside the reply, so it is copied before the reply is
    // released.
    const gchar* chemin_client = nullptr;
    g_variant_get(*r, "(&o)", &chemin_client);
    const std::string client = chemin_client;
    g_variant_unref(*r);

    // Both properties are set before Start, as GeoClue needs the desktop id to authorise the
    // client. A failure up to and including Start returns directly, without a Stop.
    if (auto e = ecrire_propriete(c, client.c_str(), "DesktopId", g_variant_new_string("re.tarvenn.phone"));
        !e)
        return std::unexpected(texte_echec(e.error()));
    if (auto e =
            ecrire_propriete(c, client.c_str(), "RequestedAccuracyLevel", g_variant_new_uint32(niveau_exact));
        !e)
        return std::unexpected(texte_echec(e.error()));
    auto demarre = appeler(c, client.c_str(), interface_client, "Start", nullptr, nullptr);
    if (!demarre) return std::unexpected(texte_echec(demarre.error()));
    g_variant_unref(*demarre);

    // This text stands when no try yields a fix, or when `essais` is zero or less.
    std::expected<Position, std::string> resultat = std::unexpected(std::string(texte_position_introuvable));
    // By default, 100 tries with pauses of 200 ms make about 20 s of waiting, plus the time of the
    // bus calls. An empty fix leads to another try; an error ends the loop.
    for (int essai = 0; essai < reglages.essais; ++essai) {
        auto fix = lire_fix(c, client, reglages);
        if (!fix) {
            resultat = std::unexpected(std::string(texte_position_indisponible));
            break;
        }
        if (*fix) {
            resultat = **fix;
            break;
        }
        std::this_thread::sleep_for(reglages.pause);
    }
    // Reached after a fix, a failure or the last try alike, once the client has started; a failed
    // Stop does not change the result.
    if (auto arret = appeler(c, client.c_str(), interface_client, "Stop", nullptr, nullptr))
        g_variant_unref(*arret);
    return resultat;
}

}  // namespace tarvenn::natif
