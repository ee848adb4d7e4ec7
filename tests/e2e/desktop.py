"""What the user sees: a desktop of one known colour and screenshots of the whole screen."""
from __future__ import annotations

import ctypes
import ctypes.util
import subprocess

from harness import process_environment, scaled, wait_for

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
_x11.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCreatePixmap.restype = ctypes.c_ulong
_x11.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
_x11.XCreateGC.restype = ctypes.c_void_p
_x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
_x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
_x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_x11.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
_x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.POINTER(ctypes.c_ulong)] * 2 + \
    [ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.POINTER(ctypes.c_ulong)] * 2 + \
    [ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
_xext = ctypes.CDLL(ctypes.util.find_library("Xext"))


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


_xext.XShapeGetRectangles.restype = ctypes.POINTER(XRectangle)
_xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int)]
SHAPE_INPUT = 2
RETAIN_PERMANENT = 1
PROP_MODE_REPLACE = 0
XA_PIXMAP = 20


def paint_desktop(display_name: str, rgb: tuple[int, int, int]) -> None:
    """Publishes a root pixmap of one colour, as desktop programs do, so a
    compositing window manager paints that colour behind every window."""
    dpy = _x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        screen = _x11.XDefaultScreen(dpy)
        root = _x11.XDefaultRootWindow(dpy)
        w, h = _x11.XDisplayWidth(dpy, screen), _x11.XDisplayHeight(dpy, screen)
        pixmap = _x11.XCreatePixmap(dpy, root, w, h, _x11.XDefaultDepth(dpy, screen))
        gc = _x11.XCreateGC(dpy, pixmap, 0, None)
        _x11.XSetForeground(dpy, gc, (rgb[0] << 16) | (rgb[1] << 8) | rgb[2])
        _x11.XFillRectangle(dpy, pixmap, gc, 0, 0, w, h)
        _x11.XFreeGC(dpy, gc)
        value = ctypes.c_ulong(pixmap)
        for name in (b"_XROOTPMAP_ID", b"ESETROOT_PMAP_ID"):
            atom = _x11.XInternAtom(dpy, name, 0)
            _x11.XChangeProperty(dpy, root, atom, XA_PIXMAP, 32, PROP_MODE_REPLACE, ctypes.byref(value), 1)
        _x11.XSetWindowBackgroundPixmap(dpy, root, pixmap)
        _x11.XClearWindow(dpy, root)
        # The pixmap must outlive this connection.
        _x11.XSetCloseDownMode(dpy, RETAIN_PERMANENT)
    finally:
        _x11.XCloseDisplay(dpy)


class Shot:
    """A screenshot of the root window as RGB bytes."""

    def __init__(self, width: int, height: int, data: bytes):
        self.width, self.height, self.data = width, height, data

    def px(self, x: int, y: int) -> tuple[int, int, int]:
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def save_png(self, path) -> None:
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-", str(path)],
                       input=self.data, check=True, timeout=scaled(30))


def screenshot(display) -> Shot:
    """The whole screen as the X server shows it (the compositor's output)."""
    geometry = display.run("xdpyinfo").split("dimensions:")[1].split()[0]
    w, h = map(int, geometry.split("x"))
    out = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"], env=display.env,
                         capture_output=True, check=True, timeout=scaled(30)).stdout
    assert len(out) == w * h * 3, (len(out), w, h)
    return Shot(w, h, out)


def steady_screenshot(display, timeout=5.0, differs_from: Shot | None = None) -> Shot:
    """A screenshot once the screen has stopped changing: two in a row alike (and, given `differs_from`,
    unlike that one). What is drawn reaches the screen a moment after the page or toolkit drew it; if the
    screen keeps changing (a playing clip), the last one after the time-out."""
    shots = [screenshot(display)]

    def settled():
        shots.append(screenshot(display))
        return shots[-1].data == shots[-2].data and (differs_from is None or shots[-1].data != differs_from.data)
    try:
        wait_for(settled, timeout=timeout, interval=0.2, what="the screen settled")
    except TimeoutError:
        pass
    return shots[-1]


def close(a, b, tol=12) -> bool:
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def rollup_kib(pid: int, *fields: str) -> int:
    """The sum of the named fields ("Pss", "Anonymous", ...) of the process's memory rollup."""
    prefixes = tuple(f"{name}:" for name in fields)
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(prefixes):
                total += int(line.split()[1])
    return total


def pss_kib(pid: int) -> int:
    """Proportional set size of one process."""
    return rollup_kib(pid, "Pss")


def uss_kib(pid: int) -> int:
    """Memory of the process's own (not shared with any other process)."""
    return rollup_kib(pid, "Private_Clean", "Private_Dirty")


def children(pid: int) -> list[int]:
    """The process's descendants."""
    out = []
    todo = [pid]
    while todo:
        p = todo.pop()
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                kids = [int(k) for k in f.read().split()]
        except OSError:
            kids = []
        out += kids
        todo += kids
    return out


def process_name(pid: int) -> str:
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def has_ended(pid: int) -> bool:
    """The process is gone, or has ended and waits only to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def web_process(pid: int) -> int | None:
    """The program's web content process."""
    for c in children(pid):
        if process_name(c).startswith("WebKitWebProces"):
            return c
    return None


def process_environ(pid: int) -> dict | None:
    """The environment process `pid` was started with; None once it has ended."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return process_environment(f.read())
    except OSError:
        return None


def web_process_environ(pid: int, timeout=20) -> dict:
    """The environment of the program's web content process, once it runs."""
    return wait_for(lambda: (lambda web: web and process_environ(web))(web_process(pid)), timeout=timeout,
                    what="the web process")


# --- where the pointer's presses go ---------------------------------------------
def _on_display(display, fn):
    dpy = _x11.XOpenDisplay(display.name.encode())
    try:
        return fn(dpy)
    finally:
        _x11.XCloseDisplay(dpy)


def takes_mouse(display, xid):
    """Whether the window's own input shape is not empty (an empty one lets every click through)."""
    def query(dpy):
        count, ordering = ctypes.c_int(0), ctypes.c_int(0)
        rects = _xext.XShapeGetRectangles(dpy, xid, SHAPE_INPUT, ctypes.byref(count), ctypes.byref(ordering))
        area = sum(rects[i].width * rects[i].height for i in range(count.value))
        if rects:
            _x11.XFree(rects)
        return area > 0
    return _on_display(display, query)


def _top_level(dpy, xid):
    """The window's ancestor that is a child of the root: the window manager's frame."""
    root, parent = ctypes.c_ulong(0), ctypes.c_ulong(0)
    kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint(0)
    while True:
        if not _x11.XQueryTree(dpy, xid, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                               ctypes.byref(n)):
            return None
        if kids:
            _x11.XFree(kids)
        if parent.value in (root.value, 0):
            return xid
        xid = parent.value


def pointer_on(display, xid):
    """Whether the X server hands the pointer, where it is now, to this window's frame: where a press goes.

    The window's own input shape is half of it: the window manager copies that shape onto its frame when it
    gets round to it, and until then a press goes wherever the frame's old shape sends it."""
    def query(dpy):
        r, child = ctypes.c_ulong(0), ctypes.c_ulong(0)
        pos = [ctypes.c_int(0) for _ in range(4)]
        mask = ctypes.c_uint(0)
        _x11.XQueryPointer(dpy, _x11.XDefaultRootWindow(dpy), ctypes.byref(r), ctypes.byref(child),
                           *map(ctypes.byref, pos), ctypes.byref(mask))
        return child.value != 0 and child.value == _top_level(dpy, xid)
    return _on_display(display, query)
