"""Wayland sessions: the program runs on X11 through XWayland, under weston's
headless back end with its xwayland module, and says so in one line when a
Wayland session offers no X display."""
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

from harness import scaled, wait_for
from test_setup_tray import EN


class WestonSession:
    """A headless Wayland compositor with XWayland, shaped like harness.Display
    for App: the program gets DISPLAY (XWayland) and WAYLAND_DISPLAY both."""

    def __init__(self, runtime_dir: Path, width=1280, height=800):
        self.procs = []
        self.runtime_dir = runtime_dir
        self.socket = f"velkamo-wl-{os.getpid()}-{time.monotonic_ns()}"
        self.log = Path(tempfile.mkdtemp(prefix="velkamo-weston-")) / "weston.log"
        env = {**os.environ, "XDG_RUNTIME_DIR": str(runtime_dir)}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--xwayland", f"--socket={self.socket}",
             f"--width={width}", f"--height={height}", "--idle-time=0", f"--log={self.log}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        line = wait_for(lambda: re.search(r"xserver listening on display (:\d+)",
                                          self.log.read_text() if self.log.exists() else ""), 20,
                        what="weston's X server")
        self.name = line.group(1)
        self.env = {**os.environ, "DISPLAY": self.name, "WAYLAND_DISPLAY": self.socket,
                    "XDG_RUNTIME_DIR": str(runtime_dir), "XDG_SESSION_TYPE": "wayland"}

    def watch_requests(self) -> list:
        """The window-manager requests sent on the X display, as x_requests.py
        reports them, in a list that fills as they come."""
        seen = []
        proc = subprocess.Popen([sys.executable, str(Path(__file__).with_name("x_requests.py"))], env=self.env,
                                stdout=subprocess.PIPE, text=True)
        self.procs.append(proc)
        threading.Thread(target=lambda: [seen.append(json.loads(l)) for l in proc.stdout], daemon=True).start()
        wait_for(lambda: seen, 10, what="request listener")
        return seen

    def run(self, *args, check=True, **kw) -> str:
        out = subprocess.run(list(args), env=self.env, capture_output=True, text=True, check=check, timeout=scaled(30), **kw)
        return out.stdout

    def close(self):
        for p in self.procs:
            p.terminate()
            p.wait(5)
        self.weston.terminate()
        try:
            self.weston.wait(10)
        except subprocess.TimeoutExpired:
            self.weston.kill()
            self.weston.wait()


@pytest.fixture
def weston(profile):
    # The program's XDG_RUNTIME_DIR (from its profile) is where the
    # compositor's socket lies, as in a real session.
    session = WestonSession(profile.root / "runtime")
    yield session
    session.close()


def test_a_wayland_session_runs_the_program_on_x11_through_xwayland(launch, weston):
    requests = weston.watch_requests()
    app = launch(env=EN, disp=weston)
    info = app.info()
    assert info["xid"], "the overlay is an X11 window"
    # The window is on XWayland's X server, owned by this program, mapped.
    props = app.xprop(info["xid"])
    assert f"_NET_WM_PID(CARDINAL) = {app.proc.pid}" in props
    assert "IsViewable" in weston.run("xwininfo", "-id", str(info["xid"]))
    assert info["inner"][2:] == [1280, 800]
    # Undecorated: the window manager's frame adds the same margin on every
    # side (its shadow), no title bar.
    assert "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0" in props
    tree = weston.run("xwininfo", "-tree", "-id", str(info["xid"]))
    frame = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
    frame_size = re.search(r"Width: (\d+)\s+Height: (\d+)", weston.run("xwininfo", "-id", frame), re.S)
    extra_w, extra_h = int(frame_size.group(1)) - 1280, int(frame_size.group(2)) - 800
    assert extra_w == extra_h
    # Kept above others: weston's window manager keeps no window above (see
    # the README) and drops the state, so what shows is the program's
    # request, as every X window manager receives it.
    wait_for(lambda: any(r.get("window") == info["xid"] and r.get("type") == "_NET_WM_STATE" and r["data"][0] == 1
                         and "_NET_WM_STATE_ABOVE" in r["data"] for r in requests), 5, what="keep-above request")

    # The pointer poll answers from XWayland.
    for _ in range(3):
        pos = app.invoke("get_mouse_position")["ok"]
        assert set(pos) == {"clientX", "clientY"} and all(isinstance(v, int) for v in pos.values())
    assert app.stop() == 0


def test_a_wayland_session_without_an_x_display_fails_in_one_clear_line(launch, profile, weston):
    class NoX:
        env = {k: v for k, v in weston.env.items() if k != "DISPLAY"}
    # A locale this machine has, so GTK adds no warning of its own.
    app = launch(env={"LC_ALL": "", "LC_MESSAGES": "", "LANG": "C.UTF-8"}, disp=NoX, ready=False)
    assert app.wait_exit(30) == 101
    lines = [l for l in app.stderr().splitlines() if l.strip()]
    assert lines == ["velkamo: fatal: error while running velkamo application: no X display: DISPLAY is not set "
                     "(on a Wayland desktop Velkamo needs XWayland)"]
