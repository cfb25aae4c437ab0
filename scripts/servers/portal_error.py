#!/usr/bin/python3
"""A desktop portal that refuses every screenshot, for the failure path of the portal capture.

    portal_error.py --mode response|dbus-error --ready-file F

Takes the name org.freedesktop.portal.Desktop on the session bus (the real portal must be gone)
and answers Screenshot either with a Request whose Response is 2 ("ended in another way") or with
a D-Bus error. Writes F once it owns the name; stops on SIGTERM."""
import argparse, signal, sys
from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.portal.Screenshot">
  <method name="Screenshot"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <property name="version" type="u" access="read"/></interface></node>"""

args = argparse.ArgumentParser()
args.add_argument("--mode", choices=["response", "dbus-error"], required=True)
args.add_argument("--ready-file", required=True)
opts = args.parse_args()
loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

def call(conn, sender, path, iface, method, params, invocation):
    if opts.mode == "dbus-error":
        invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "screenshot refused")
        return
    token = params.unpack()[1].get("handle_token", "t")
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    conn.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                     GLib.Variant("(ua{sv})", (2, {})))

def get_property(conn, sender, path, iface, name):
    return GLib.Variant("u", 2)

node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], call, get_property, None)

def acquired(*_):
    with open(opts.ready_file, "w") as f:
        f.write("ready\n")

def lost(*_):
    print("portal_error: could not own org.freedesktop.portal.Desktop", file=sys.stderr)
    loop.quit()

Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                               Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
