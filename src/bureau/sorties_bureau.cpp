// The launcher's count on the session bus.
#include "bureau/sorties_bureau.h"

#include <gio/gio.h>

namespace tarvenn::bureau {

// Broadcasts the unread count to the launcher as a D-Bus signal, which expects no reply; without a
// session bus it returns silently.
void signaler_pastille_lanceur(std::uint32_t nombre) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    GVariantBuilder proprietes;
    g_variant_builder_init(&proprietes, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&proprietes, "{sv}", "count", g_variant_new_int64(nombre));
    g_variant_builder_add(&proprietes, "{sv}", "count-visible", g_variant_new_boolean(nombre != 0));
    g_dbus_connection_emit_signal(
        bus, nullptr, "/re/tarvenn/phone", "com.canonical.Unity.LauncherEntry", "Update",
        g_variant_new("(sa{sv})", "application://re.tarvenn.phone.desktop", &proprietes), nullptr);
    // Emitting only queues the message; the flush blocks until it is written, so the count still
    // leaves if the program ends right after.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

}  // namespace tarvenn::bureau
