"""A StatusNotifier desktop for the tests: the watcher and a host, as KDE
Plasma, GNOME's AppIndicator extension or Xfce's panel run them.

Run as a program (`python3 status_notifier.py`) it owns
org.kde.StatusNotifierWatcher on the session bus that DBUS_SESSION_BUS_ADDRESS
names and prints one JSON line per thing a host would see: {"ready": true},
{"registered": "<bus name>", "path": "<object path>"} and {"signal": "<name>",
"sender": "<bus name>"} for every signal of a registered item.

`StatusNotifierDesktop` starts that program for a test and talks to the
registered item the way a host does: properties, the dbusmenu layout,
menu events, Activate and ContextMenu.
"""
from __future__ import annotations

import json
import os
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

from harness import scaled

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
 <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
 <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
 <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
 <signal name="StatusNotifierHostRegistered"/>
 <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
 <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
 <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


def emit(record):
    print(json.dumps(record), flush=True)


def serve():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    items = []
    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # Items name either their bus name (object at /StatusNotifierItem)
            # or their object path on the caller's connection.
            name, obj = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            items.append(f"{name}{obj}")
            invocation.return_value(None)
            conn.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (f"{name}{obj}",)))
            conn.signal_subscribe(name, ITEM, None, obj, None, Gio.DBusSignalFlags.NONE,
                                  lambda c, snd, p, i, sig, args: emit({"signal": sig, "sender": snd}))
            emit({"registered": name, "path": obj})
        else:
            invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[prop]

    bus.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        emit({"ready": True})

    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    loop.run()


class StatusNotifierDesktop:
    """The watcher program on a session bus, and host calls to the item it registers."""

    def __init__(self, bus_address: str):
        self.records: list[dict] = []
        self._cond = threading.Condition()
        env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus_address}
        self.proc = subprocess.Popen([sys.executable, __file__], env=env, stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda r: r.get("ready"), what="watcher on the bus")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.item = None

    def _read(self):
        for line in self.proc.stdout:
            with self._cond:
                self.records.append(json.loads(line))
                self._cond.notify_all()

    def wait(self, match, timeout=15.0, what="record"):
        with self._cond:
            if not self._cond.wait_for(lambda: any(match(r) for r in self.records), scaled(timeout)):
                raise TimeoutError(f"timed out waiting for {what} (seen: {self.records!r})")
            return next(r for r in self.records if match(r))

    def count(self, match) -> int:
        with self._cond:
            return sum(1 for r in self.records if match(r))

    def wait_item(self, timeout=15.0):
        rec = self.wait(lambda r: "registered" in r, timeout, what="item registration")
        self.item = (rec["registered"], rec["path"])
        return self.item

    # --- host calls ----------------------------------------------------------
    def call(self, path, iface, method, args=None, signature=None):
        name = self.item[0]
        reply = self.bus.call_sync(name, path, iface, method,
                                   GLib.Variant(signature, args) if signature else None,
                                   None, Gio.DBusCallFlags.NONE, round(scaled(5) * 1000), None)
        return reply.unpack() if reply is not None else None

    def prop(self, name, path=None, iface=ITEM):
        return self.call(path or self.item[1], "org.freedesktop.DBus.Properties", "Get", (iface, name), "(ss)")[0]

    def menu_path(self):
        return self.prop("Menu")

    def layout(self):
        """The menu as [(id, properties)] below the root, and the revision."""
        revision, (root, _, children) = self.call(self.menu_path(), MENU, "GetLayout", (0, -1, []), "(iias)")
        assert root == 0
        return revision, [(cid, props) for cid, props, _ in children]

    def click(self, item_id: int):
        self.call(self.menu_path(), MENU, "Event", (item_id, "clicked", GLib.Variant("i", 0), 0), "(isvu)")

    def activate(self, x=10, y=10):
        self.call(self.item[1], ITEM, "Activate", (x, y), "(ii)")

    def context_menu(self, x, y):
        self.call(self.item[1], ITEM, "ContextMenu", (x, y), "(ii)")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self.bus.is_closed():  # the bus ends with its program's run
            self.bus.close_sync(None)


if __name__ == "__main__":
    serve()
