"""A stand-in for the location service on a private system bus: one client whose Start gives a fix.

Parameters (JSON): refuser (Start is denied), age (seconds between the fix and now), precision (metres).
"""
import time

import dbus

BUS_NAME = 'org.freedesktop.GeoClue2'
MAIN_OBJ = '/org/freedesktop/GeoClue2/Manager'
MAIN_IFACE = 'org.freedesktop.GeoClue2.Manager'
SYSTEM_BUS = True

CLIENT = '/org/freedesktop/GeoClue2/Client/1'
CLIENT_IFACE = 'org.freedesktop.GeoClue2.Client'
FIX = '/org/freedesktop/GeoClue2/Client/1/Location/0'
FIX_IFACE = 'org.freedesktop.GeoClue2.Location'


def load(mock, parameters):
    refuser = bool(parameters.get('refuser', False))
    age = int(parameters.get('age', 0))
    precision = float(parameters.get('precision', 25.0))
    mock.AddMethod(MAIN_IFACE, 'GetClient', '', 'o', 'ret = dbus.ObjectPath("%s")' % CLIENT)
    if refuser:
        demarrer = 'raise dbus.exceptions.DBusException("refus", name="org.freedesktop.DBus.Error.AccessDenied")'
    else:
        demarrer = 'self.Set("%s", "Location", dbus.ObjectPath("%s"))' % (CLIENT_IFACE, FIX)
    mock.AddObject(CLIENT, CLIENT_IFACE,
                   {'DesktopId': '', 'RequestedAccuracyLevel': dbus.UInt32(0),
                    'Location': dbus.ObjectPath('/'), 'Active': False},
                   [('Start', '', '', demarrer), ('Stop', '', '', '')])
    mock.AddObject(FIX, FIX_IFACE,
                   {'Latitude': 47.2184, 'Longitude': -1.5536, 'Accuracy': precision, 'Altitude': 0.0,
                    'Speed': -1.0, 'Heading': -1.0, 'Description': '',
                    'Timestamp': dbus.Struct((dbus.UInt64(int(time.time()) - age), dbus.UInt64(0)),
                                             signature='tt')},
                   [])
