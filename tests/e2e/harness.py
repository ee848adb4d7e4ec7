"""Runs the built program for real under Xvfb and drives it.

Each test gets its own X server (optionally with extra monitors, a window
manager, a compositor and a tray host), its own D-Bus session bus and its own
HOME/XDG/APPDATA folders. When VELKAMO_AUTOMATION_SOCKET is set the program
listens there for JSON lines that run script in a window's page; `App.eval`
uses it.

Timing: every time-out in these tests is written for an idle machine with four
cores or more, and stretched here for a slower or busier one (`slowness()`).
Wait on the condition (`wait_for`), never on a fixed sleep; where something
must *not* happen, check that it keeps not happening (`holds_for`).
"""
from __future__ import annotations

import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
from contextlib import contextmanager
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("VELKAMO_BINARY", ROOT / "build" / "velkamo"))


# Fewer cores (those this process may use: `taskset` counts) and a load above
# the machine's core count make everything the program and its X server do take
# longer. VELKAMO_TIME_SCALE=N fixes the factor instead (at least 1).
_CORES = len(os.sched_getaffinity(0))
_MAX_SLOWNESS = 8.0


def slowness() -> float:
    """How many times longer than on an idle 4-core machine things take here, now (1 to 8)."""
    fixed = os.environ.get("VELKAMO_TIME_SCALE")
    if fixed:
        return max(1.0, float(fixed))
    by_cores = max(1.0, 4 / _CORES)
    by_load = max(1.0, os.getloadavg()[0] / (os.cpu_count() or 1))
    return min(_MAX_SLOWNESS, by_cores * by_load)


def scaled(seconds: float) -> float:
    """A time-out of `seconds` on an idle machine, stretched for this one."""
    return seconds * slowness()


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    """Calls `predicate` until it answers something true, and answers that.
    `timeout` is for an idle machine: it is stretched by the machine's
    slowness, measured again while waiting (a build that starts meanwhile
    lengthens it)."""
    start = time.monotonic()
    last = None
    while True:
        last = predicate()
        if last:
            return last
        waited = time.monotonic() - start
        if waited >= scaled(timeout):
            raise TimeoutError(f"timed out waiting for {what} after {waited:.1f} s (last: {last!r})")
        time.sleep(interval)


def holds_for(predicate, seconds, interval=0.05, what="condition", stretch=True):
    """Checks that `predicate` stays true for `seconds`, and fails as soon as it
    is not: for what must *not* happen, where there is no event to wait on.
    The time is stretched like a time-out (on a slow machine what should not
    happen may come later), unless `stretch` is false: for a span of the
    program's own timers, which a slow machine delays but does not lengthen."""
    start = time.monotonic()
    while True:
        last = predicate()
        if not last:
            raise AssertionError(f"{what} stopped holding after {time.monotonic() - start:.1f} s (last: {last!r})")
        if time.monotonic() - start >= (scaled(seconds) if stretch else seconds):
            return last
        time.sleep(interval)


XORG_DUMMY_CONF = """
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "m0"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "s0"
  Device "dummy"
  Monitor "m0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
"""


class Display:
    """An Xvfb server with optional helpers (window manager, compositor, tray)."""

    def __init__(self, width=1280, height=800, outputs=None):
        """An Xvfb screen of width×height, or, with `outputs` (a list of
        (x, y, width, height)), an X server with one real output per entry
        (Xorg's dummy driver): Xvfb has a single output, and toolkits list
        only monitors that carry one."""
        self.procs: list[subprocess.Popen] = []
        self._tmp = tempfile.mkdtemp(prefix="velkamo-x-")
        r, w = os.pipe()
        if outputs:
            conf = Path(self._tmp) / "xorg.conf"
            conf.write_text(XORG_DUMMY_CONF)
            args = ["Xorg", "-config", str(conf), "-logfile", str(Path(self._tmp) / "xorg.log"),
                    "-sharevts", "-novtswitch", "-noreset", "-nolisten", "tcp", "-displayfd", str(w)]
        else:
            args = ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
                    "+extension", "RANDR", "-noreset"]
        self.xvfb = subprocess.Popen(args, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            num = f.readline().strip()
        self.name = f":{num}"
        self.env = {**os.environ, "DISPLAY": self.name}
        self.env.pop("WAYLAND_DISPLAY", None)
        if outputs:
            self._set_outputs(outputs)

    def _set_outputs(self, outputs):
        args = ["xrandr"]
        for i, (x, y, w, h) in enumerate(outputs):
            mode = f"{w}x{h}_t"
            # A plain 60 Hz timing; the dummy driver accepts any.
            self.run("xrandr", "--newmode", mode, str(round(w * h * 60 * 1.35 / 1e6, 2)), str(w), str(w + 48),
                     str(w + 160), str(w + 300), str(h), str(h + 3), str(h + 9), str(h + 30), check=False)
            self.run("xrandr", "--addmode", f"DUMMY{i}", mode)
            args += ["--output", f"DUMMY{i}", "--mode", mode, "--pos", f"{x}x{y}"] + (["--primary"] if i == 0 else [])
        self.run(*args)
        # The driver reports the new outputs as connected a moment later;
        # toolkits skip outputs that are not.
        wanted = [f"DUMMY{i} connected" for i in range(len(outputs))]
        wait_for(lambda: all(w in self.run("xrandr", check=False) for w in wanted), timeout=10, what="outputs")

    def run(self, *args, check=True, **kw) -> str:
        out = subprocess.run(list(args), env=self.env, capture_output=True, text=True, check=check,
                             timeout=scaled(30), **kw)
        return out.stdout

    def start(self, *args) -> subprocess.Popen:
        p = subprocess.Popen(list(args), env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def start_wm(self, compositing=True):
        """xfwm4 with its compositor (or without)."""
        # xfwm4 reads its settings through xfconf, which it reaches over a
        # session bus of its own (kept apart from the program's).
        if not hasattr(self, "_wm_home"):
            self._wm_home = tempfile.mkdtemp(prefix="velkamo-wm-")
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                   env={**self.env, "HOME": self._wm_home})
            self.procs.append(bus)
            self._wm_env = {**self.env, "HOME": self._wm_home, "XDG_CONFIG_HOME": self._wm_home,
                            "DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().strip(), "NO_AT_BRIDGE": "1"}
        args = ["xfwm4", "--replace"] + ([] if compositing else ["--compositor=off"])
        self.procs.append(subprocess.Popen(args, env=self._wm_env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in self.run("xprop", "-root", check=False),
                 timeout=15, what="window manager")

    def start_tray(self):
        self.start("trayer", "--edge", "top", "--align", "right", "--width", "10", "--height", "32")
        wait_for(lambda: "_NET_SYSTEM_TRAY_S0" in self.run("xprop", "-root", check=False) or self._tray_owned(),
                 timeout=10, what="tray host")

    def _tray_owned(self):
        # xdotool prints decimal window ids.
        return self.run("sh", "-c", "xdotool search --classname trayer 2>/dev/null | head -1", check=False).strip() != ""

    def _stop(self, procs, sig=signal.SIGTERM):
        for p in procs:
            if p.poll() is None:
                p.send_signal(sig)
        for p in procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def end_session(self, server_signal=signal.SIGTERM):
        """Ends the desktop session under whatever still runs on it, as a logout does: the window manager and
        the other helpers go, then the X server (with SIGKILL it dies rather than shutting down)."""
        self._stop(list(reversed(self.procs)))
        self._stop([self.xvfb], server_signal)

    def close(self):
        self._stop(list(reversed(self.procs)))
        if hasattr(self, "_wm_home"):
            shutil.rmtree(self._wm_home, ignore_errors=True)
        shutil.rmtree(self._tmp, ignore_errors=True)
        self._stop([self.xvfb])


class Profile:
    """The user's folders for one run of the program (kept across restarts)."""

    def __init__(self, base: Path | None = None):
        self.root = Path(base or tempfile.mkdtemp(prefix="velkamo-e2e-"))
        self.home = self.root / "home"
        self.appdata = self.root / "appdata"
        for d in (self.home, self.appdata, self.root / "xdg-config", self.root / "xdg-data",
                  self.root / "xdg-cache", self.root / "runtime"):
            d.mkdir(parents=True, exist_ok=True)
        os.chmod(self.root / "runtime", 0o700)
        (self.home / ".asoundrc").write_text("pcm.!default { type null }\nctl.!default { type null }\n")

    @property
    def data_dir(self) -> Path:
        return self.appdata / "Velkamo"

    @property
    def app_config_dir(self) -> Path:
        return self.appdata / "com.velkamo.desktop"

    def env(self) -> dict:
        return {
            "HOME": str(self.home),
            "APPDATA": str(self.appdata),
            "XDG_CONFIG_HOME": str(self.root / "xdg-config"),
            "XDG_DATA_HOME": str(self.root / "xdg-data"),
            "XDG_CACHE_HOME": str(self.root / "xdg-cache"),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        }

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Automation:
    """The automation socket of a running program (VELKAMO_AUTOMATION_SOCKET): script in its windows' pages,
    its windows and its tray."""

    def __init__(self, socket_path: Path):
        self.socket_path = socket_path
        self._sock = None
        self._file = None
        # One request at a time on the connection, from whichever thread.
        self._lock = threading.RLock()

    def _gone(self) -> str | None:
        """Why the program cannot answer any more, or None while it runs."""
        return None

    def _last_messages(self) -> str:
        return ""

    def wait_ready(self, timeout=30.0, window="main"):
        """Waits until the window's page has loaded its document (`timeout` as in `wait_for`)."""
        wait_for(lambda: self.socket_path.exists() or self._gone(), timeout, what="automation socket")
        if self._gone():
            raise RuntimeError(self._gone())
        seen = []

        def loaded():
            try:
                page = self.eval("return [location.href, document.readyState, !!window.__VELKAMO_IPC__]",
                                 window=window)
            except Exception as e:  # not answering yet, or the window is not there yet
                page = repr(e)
            seen.append(page)
            return isinstance(page, list) and page[0].startswith("velkamo:") and page[1:] == ["complete", True]
        try:
            wait_for(loaded, timeout, what="page load")
        except TimeoutError as e:
            raise TimeoutError(f"{e}; the page answered {seen[-3:]}; the program's last messages: "
                               f"{self._last_messages()}") from None
        return self

    def reload(self, window="main", timeout=30.0):
        """Reloads the window's page and waits until the new document has loaded
        (the old one answers `wait_ready` too until it goes)."""
        self.eval("window.__velkamoStale = true; setTimeout(() => location.reload(), 0); return null", window=window)
        try:
            wait_for(lambda: self._try_eval(window, "return !window.__velkamoStale") is True, timeout,
                     what="the reloaded document")
        except TimeoutError as e:
            raise TimeoutError(f"{e}; the page at {self._try_eval(window, 'return location.href')!r}; "
                               f"the program's last messages: {self._last_messages()}") from None
        return self.wait_ready(timeout, window)

    def _try_eval(self, window, script):
        try:
            return self.eval(script, window=window)
        except Exception:
            return None

    def _drop_connection(self):
        if self._sock is not None:
            self._sock.close()
        self._sock = None
        self._file = None

    def _request(self, req: dict, timeout=15.0):
        with self._lock:
            return self._request_locked(req, timeout)

    def _request_locked(self, req: dict, timeout):
        if self._sock is None:
            # Kept only once connected: a refused connection (the program not
            # listening yet, or a socket left by an earlier run) is tried anew.
            sock = socket.socket(socket.AF_UNIX)
            try:
                sock.connect(str(self.socket_path))
            except OSError:
                sock.close()
                raise
            self._sock, self._file = sock, sock.makefile("rw")
        self._sock.settimeout(scaled(timeout))
        try:
            self._file.write(json.dumps(req) + "\n")
            self._file.flush()
            line = self._file.readline()
        except OSError:
            # A request that timed out leaves its answer to come on this
            # connection, and a file that timed out reads nothing more: the
            # next request starts on a new connection.
            self._drop_connection()
            raise
        if not line:
            self._drop_connection()
            raise ConnectionError("program closed the automation socket")
        answer = json.loads(line)
        if not answer.get("ok"):
            raise RuntimeError(answer.get("error"))
        return answer.get("result")

    def eval(self, script: str, window="main", timeout=15.0):
        """Runs `script` as the body of an async function in the window's page."""
        return self._request({"op": "eval", "window": window, "script": script}, timeout)

    def invoke(self, cmd: str, args: dict | None = None, window="main"):
        """Calls a native command from the page; returns {"ok": value} or {"err": text}."""
        script = ("try { return {ok: await window.__VELKAMO_IPC__.invoke(%s, %s)} }"
                  " catch (e) { return {err: String(e)} }") % (json.dumps(cmd), json.dumps(args or {}))
        return self.eval(script, window=window)

    def windows(self):
        return self._request({"op": "windows"})

    def info(self, window="main"):
        return self._request({"op": "info", "window": window})

    def trays(self):
        """Each tray icon: id, embedded, protocol ("status-notifier", "xembed" or ""),
        xid, tooltip, menu entries, menu_open."""
        return self._request({"op": "trays"})

    def window_action(self, action, window="main"):
        """"hide" or "close" the window as the user could."""
        return self._request({"op": "window_action", "window": window, "action": action})


class App(Automation):
    """One run of the program."""

    def __init__(self, display: Display, profile: Profile, env: dict | None = None, args=(), binary=None,
                 before_start=None):
        """`before_start(bus_address)` runs once the run's session bus is up and
        before the program starts (to put services on that bus first)."""
        super().__init__(profile.root / f"auto-{time.monotonic_ns()}.sock")
        self.display = display
        self.profile = profile
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        bus_address = self.bus.stdout.readline().strip()
        full_env = {**display.env, **profile.env(), "DBUS_SESSION_BUS_ADDRESS": bus_address,
                    "VELKAMO_AUTOMATION_SOCKET": str(self.socket_path),
                    # Reports go to a closed loopback port unless a test records them.
                    "SPRITE_API_BASE": "http://127.0.0.1:9", **(env or {})}
        self.env = full_env
        self.bus_address = bus_address
        if before_start:
            before_start(bus_address)
        self.stdout_path = profile.root / f"stdout-{time.monotonic_ns()}.log"
        self.stderr_path = profile.root / f"stderr-{time.monotonic_ns()}.log"
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([str(binary or BINARY), *args], env=full_env, stdout=self._out, stderr=self._err)

    def _gone(self):
        if self.proc.poll() is None:
            return None
        return f"program exited with {self.proc.returncode}: {self.stderr()}"

    def _last_messages(self):
        return self.stderr()[-1500:]

    # --- lifecycle -------------------------------------------------------
    def stop(self, sig=signal.SIGTERM, timeout=15.0) -> int:
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            code = self.proc.wait(scaled(timeout))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self._close()
        return code

    def wait_exit(self, timeout=15.0) -> int:
        code = self.proc.wait(scaled(timeout))
        self._close()
        return code

    def _close(self):
        self._drop_connection()
        self._out.close()
        self._err.close()
        if self.bus.poll() is None:
            self.bus.terminate()
            self.bus.wait(5)

    # --- outputs ------------------------------------------------------------
    def stdout(self) -> str:
        if not self._out.closed:
            self._out.flush()
        return self.stdout_path.read_text(errors="replace")

    def stderr(self) -> str:
        if not self._err.closed:
            self._err.flush()
        return self.stderr_path.read_text(errors="replace")

    def log_text(self) -> str:
        p = self.profile.data_dir / "Velkamo.log"
        return p.read_text(errors="replace") if p.exists() else ""

    def xprop(self, xid, *props) -> str:
        return self.display.run("xprop", "-id", str(xid), *props, check=False)


def recorder_profile(profile):
    """Registers a recorder as the desktop's handler for web addresses and folders. It notes what it was
    handed (`launched`) and, before that, the environment it started with (`launched_environments`)."""
    record = profile.root / "launched.txt"
    envs = profile.root / "launched-env"
    envs.mkdir(exist_ok=True)
    script = profile.root / "recorder.sh"
    script.write_text(f'#!/bin/sh\nenv -0 > "{envs}/$(date +%s%N)"\nprintf "%s\\n" "$@" >> "{record}"\n')
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    apps = profile.root / "xdg-data" / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\n"
        f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n")
    (profile.root / "xdg-config" / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=recorder.desktop\n"
        "x-scheme-handler/https=recorder.desktop\ninode/directory=recorder.desktop\n")
    return record


def launched(record):
    return record.read_text().splitlines() if record.exists() else []


def launched_environments(record):
    """The environment of each start of the recorder, in order."""
    envs = sorted((record.parent / "launched-env").iterdir(), key=lambda p: int(p.name))
    return [process_environment(p.read_bytes()) for p in envs]


def process_environment(raw: bytes) -> dict:
    """An environment block ("NAME=value" entries ended by NUL) as a dict."""
    return dict(kv.split("=", 1) for kv in raw.decode(errors="replace").split("\0") if "=" in kv)


@contextmanager
def every_core_busy():
    """One busy loop per core this test may run on, ended when the block ends."""
    cores = len(os.sched_getaffinity(0))
    procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(cores)]
    try:
        yield cores
    finally:
        for p in procs:
            p.kill()
        for p in procs:
            p.wait(10)
