"""Sends a window the ConfigureNotify a window manager sends when it answers
a configure request, with the geometry given: a late answer to an older
request, as a busy window manager can deliver it.

usage: DISPLAY=... x_configure_notify.py WINDOW X Y WIDTH HEIGHT
"""
import ctypes
import sys

xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

CONFIGURE_NOTIFY = 22
STRUCTURE_NOTIFY_MASK = 1 << 17


class ConfigureEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("configure", ConfigureEvent), ("pad", ctypes.c_long * 24)]


def main():
    window, x, y, width, height = map(int, sys.argv[1:6])
    dpy = xlib.XOpenDisplay(None)
    if not dpy:
        sys.exit("cannot open the display")
    ev = Event()
    ev.configure = ConfigureEvent(type=CONFIGURE_NOTIFY, send_event=1, display=dpy, event=window, window=window,
                                  x=x, y=y, width=width, height=height)
    xlib.XSendEvent(dpy, window, 0, STRUCTURE_NOTIFY_MASK, ctypes.byref(ev))
    xlib.XSync(dpy, 0)


if __name__ == "__main__":
    main()
