"""A plain window of another process that notes every button press.

usage: click_target.py TITLE FILE X Y W H
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

title, record = sys.argv[1], sys.argv[2]
x, y, w, h = map(int, sys.argv[3:7])
win = Gtk.Window(title=title)
win.move(x, y)
win.set_default_size(w, h)
win.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)


def pressed(_widget, event):
    with open(record, "a") as f:
        f.write(f"{int(event.x_root)} {int(event.y_root)}\n")
    return False


win.connect("button-press-event", pressed)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
