#!/usr/bin/python3
# A keyring service on the session bus whose only collection, the default one, is locked and holds nothing.
# Unlocking it answers with a prompt; what the prompt does is read, when it is shown, from the file given as
# the first argument: "refus" dismisses it at once, anything else leaves it pending until it is dismissed.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
PROMPT = "org.freedesktop.Secret.Prompt"
PROPRIETES = "org.freedesktop.DBus.Properties"
RACINE = "/org/freedesktop/secrets"
DEFAUT = RACINE + "/collection/login"

fichier_mode = sys.argv[1]
invites = []


def mode():
    try:
        with open(fichier_mode) as f:
            return f.read().strip()
    except OSError:
        return ""


class Proprietes(dbus.service.Object):
    interface = ""

    def proprietes(self):
        return {}

    @dbus.service.method(PROPRIETES, in_signature="ss", out_signature="v")
    def Get(self, interface, nom):
        return self.proprietes()[nom]

    @dbus.service.method(PROPRIETES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.proprietes() if interface == self.interface else {}

    @dbus.service.method(PROPRIETES, in_signature="ssv")
    def Set(self, interface, nom, valeur):
        pass


class Invite(dbus.service.Object):
    # `vide`: the result of a dismissed prompt, of the type the prompted call gives.
    def __init__(self, bus, chemin, vide):
        super().__init__(bus, chemin)
        self.finie = False
        self.vide = vide

    def finir(self):
        if not self.finie:
            self.finie = True
            self.Completed(True, self.vide)

    @dbus.service.method(PROMPT, in_signature="s")
    def Prompt(self, fenetre):
        if mode() == "refus":
            GLib.idle_add(self.finir)

    @dbus.service.method(PROMPT)
    def Dismiss(self):
        GLib.idle_add(self.finir)

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, ecartee, resultat):
        pass


def nouvelle_invite(bus, vide):
    invite = Invite(bus, "%s/prompt/p%d" % (RACINE, len(invites)), vide)
    invites.append(invite)
    return dbus.ObjectPath(invite.__dbus_object_path__)


class Collection(Proprietes):
    interface = COLLECTION

    def __init__(self, bus, chemin):
        super().__init__(bus, chemin)
        self.bus = bus

    def proprietes(self):
        return {
            "Items": dbus.Array([], signature="o"),
            "Label": "Login",
            "Locked": True,
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributs):
        return dbus.Array([], signature="o")

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, proprietes, secret, remplacer):
        return dbus.ObjectPath("/"), nouvelle_invite(self.bus, dbus.ObjectPath("/", variant_level=1))


class Service(Proprietes):
    interface = SERVICE

    def __init__(self, bus):
        super().__init__(bus, RACINE)
        self.bus = bus

    def proprietes(self):
        return {"Collections": dbus.Array([dbus.ObjectPath(DEFAUT)], signature="o")}

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithme, entree):
        if algorithme != "plain":
            raise dbus.exceptions.DBusException("plain only", name="org.freedesktop.DBus.Error.NotSupported")
        return dbus.String("", variant_level=1), dbus.ObjectPath(RACINE + "/session/s1")

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributs):
        return dbus.Array([], signature="o"), dbus.Array([], signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objets):
        return dbus.Array([], signature="o"), nouvelle_invite(self.bus, dbus.Array([], signature="o", variant_level=1))

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Lock(self, objets):
        return dbus.Array([], signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, objets, session):
        return dbus.Dictionary({}, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, nom):
        return dbus.ObjectPath(DEFAUT if nom == "default" else "/")


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
service = Service(bus)
collections = [Collection(bus, DEFAUT), Collection(bus, RACINE + "/aliases/default")]
nom = dbus.service.BusName("org.freedesktop.secrets", bus)
GLib.MainLoop().run()
