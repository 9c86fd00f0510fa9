"""A stand-in for the services quivo asks about a session, on the bus
DBUS_SESSION_BUS_ADDRESS names: a user's systemd instance, owning
org.freedesktop.systemd1 and serving the Manager's Environment, the entries
given as arguments; or, with "--login1 SESSION LEADER", logind, owning
org.freedesktop.login1 and serving SESSION's Leader. Prints "ready" once the
name is its own; runs until it is ended."""
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="%s">
    <property name="%s" type="%s" access="read"/>
  </interface>
</node>
"""


def serve(name, path, interface, prop, value):
    bus = Gio.DBusConnection.new_for_address_sync(
        os.environ["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    xml = INTERFACE % (interface, prop, value.get_type_string())
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]

    def get_property(_bus, _sender, _path, _interface, wanted):
        return value if wanted == prop else None

    bus.register_object(path, info, None, get_property, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (name, 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    if reply.unpack()[0] != 1:
        sys.exit("%s is taken" % name)
    print("ready", flush=True)
    GLib.MainLoop().run()


def main():
    if sys.argv[1:2] == ["--login1"]:
        session, leader = sys.argv[2], int(sys.argv[3])
        # logind's object path for a session id made only of letters and
        # digits, not starting with a digit, is the id itself.
        serve("org.freedesktop.login1", "/org/freedesktop/login1/session/" + session,
              "org.freedesktop.login1.Session", "Leader", GLib.Variant("u", leader))
    else:
        serve("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
              "org.freedesktop.systemd1.Manager", "Environment", GLib.Variant("as", sys.argv[1:]))


if __name__ == "__main__":
    main()
