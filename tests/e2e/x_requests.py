"""Prints the window-manager requests that X clients send to the root window
(EWMH client messages such as _NET_WM_STATE), one JSON line each:
{"window": id, "type": "_NET_WM_STATE", "data": [1, "_NET_WM_STATE_ABOVE", ...]}.

Clients send them with the substructure masks, so any client selecting
SubstructureNotify on the root sees them, whatever the window manager then
does with them. usage: DISPLAY=... x_requests.py
"""
import ctypes
import json
import sys

xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
xlib.XGetAtomName.restype = ctypes.c_void_p
xlib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XFree.argtypes = [ctypes.c_void_p]
xlib.XFlush.argtypes = [ctypes.c_void_p]

SUBSTRUCTURE_NOTIFY = 1 << 19
CLIENT_MESSAGE = 33


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def atom_name(dpy, atom):
    if not atom:
        return 0
    p = xlib.XGetAtomName(dpy, atom)
    if not p:
        return atom
    name = ctypes.string_at(p).decode()
    xlib.XFree(p)
    return name


def main():
    dpy = xlib.XOpenDisplay(None)
    if not dpy:
        sys.exit("cannot open the display")
    xlib.XSelectInput(dpy, xlib.XDefaultRootWindow(dpy), SUBSTRUCTURE_NOTIFY)
    xlib.XFlush(dpy)
    print(json.dumps({"ready": True}), flush=True)
    ev = Event()
    while True:
        xlib.XNextEvent(dpy, ctypes.byref(ev))
        if ev.type != CLIENT_MESSAGE or ev.client.format != 32:
            continue
        kind = atom_name(dpy, ev.client.message_type)
        data = list(ev.client.data)
        if kind == "_NET_WM_STATE":
            data = [data[0]] + [atom_name(dpy, a) for a in data[1:3]]
        print(json.dumps({"window": ev.client.window, "type": kind, "data": data}), flush=True)


if __name__ == "__main__":
    main()
