"""A plain GTK window of another process for the desktop queries.

usage: x_client.py TITLE normal|maximized|fullscreen|dock [X Y W H]
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

title, state = sys.argv[1], sys.argv[2]
win = Gtk.Window(title=title)
if len(sys.argv) >= 7:
    x, y, w, h = map(int, sys.argv[3:7])
    win.move(x, y)
    win.set_default_size(w, h)
else:
    win.set_default_size(300, 200)
if state == "dock":
    win.set_type_hint(Gdk.WindowTypeHint.DOCK)
win.connect("destroy", Gtk.main_quit)
win.show_all()
if state == "maximized":
    win.maximize()
elif state == "fullscreen":
    win.fullscreen()
Gtk.main()
