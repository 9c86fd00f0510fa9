"""A stand-in for a user's systemd instance, as far as quivo asks it: owns
org.freedesktop.systemd1 on the bus DBUS_SESSION_BUS_ADDRESS names and serves
the Manager's Environment, the entries given as arguments. Prints "ready"
once the name is its own; runs until it is ended."""
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <property name="Environment" type="as" access="read"/>
  </interface>
</node>
"""


def main():
    entries = sys.argv[1:]
    bus = Gio.DBusConnection.new_for_address_sync(
        os.environ["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def get_property(_bus, _sender, _path, _interface, name):
        return GLib.Variant("as", entries) if name == "Environment" else None

    bus.register_object("/org/freedesktop/systemd1", info, None, get_property, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", ("org.freedesktop.systemd1", 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    if reply.unpack()[0] != 1:
        sys.exit("org.freedesktop.systemd1 is taken")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
