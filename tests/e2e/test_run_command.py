"""The README's run command: the stand-in service and the program start together and stop together."""
import contextlib
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import urllib.request
from pathlib import Path

import pytest

from desktop import paint_desktop, screenshot
from harness import ROOT, Automation, scaled, wait_for
from standin import MEDIA, ensure_sample_sprite
from test_account import DEMO_EMAIL, sign_in_with_password
from test_overlay import DESKTOP, STILL, drawn, hover, state, wait_status
from test_pages_frame import write_settings

DEV_BINARY = ROOT / "build-dev" / "velkamo"


@pytest.fixture(autouse=True)
def one_dev_build_at_a_time():
    """The run command builds into build-dev/: two runs at once would build over each other."""
    lock = Path(tempfile.gettempdir()) / f"velkamo-build-dev-{hashlib.sha1(str(ROOT).encode()).hexdigest()[:12]}.lock"
    with open(lock, "w") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        yield


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def can_bind(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def free_port(avoid=None):
    """A free loopback port other than `avoid`, preferring the one the development build was made
    for (another port rebuilds the pages and part of the program)."""
    cache = ROOT / "build-dev" / "CMakeCache.txt"
    if cache.exists():
        m = re.search(r"^VELKAMO_API_BASE:STRING=http://127\.0\.0\.1:(\d+)/api$", cache.read_text(), re.M)
        if m and int(m.group(1)) != avoid and not port_open(int(m.group(1))) and can_bind(int(m.group(1))):
            return int(m.group(1))
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def session_processes(sid):
    """The processes of session `sid` (everything the run command started), with their executables."""
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            exe = os.readlink(entry / "exe")
        except OSError:
            continue
        if int(stat[stat.rindex(")") + 2:].split()[3]) == sid:
            found[int(entry.name)] = exe
    return found


def run_command(display, profile, port, extra_env=None):
    env = {**display.env, **profile.env(), "VELKAMO_SKIP_SETUP": "1", "COMPANION_PORT": str(port),
           **(extra_env or {})}
    log = open(profile.root / "run.log", "wb")
    run = subprocess.Popen(["bash", str(ROOT / "scripts" / "run.sh")], env=env, stdout=log, stderr=log,
                           start_new_session=True)
    return run, log


def run_to_the_end(display, profile, port, timeout, extra_env=None):
    """The run command until it ends by itself: the process, its exit status and its output."""
    run, log = run_command(display, profile, port, extra_env)
    try:
        code = run.wait(scaled(timeout))
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
        log.close()
    return run, code, (profile.root / "run.log").read_text()


@contextlib.contextmanager
def program_started(display, profile, port, extra_env=None):
    """The run command until its program has started (with a session bus of its own and the automation
    socket); everything it started is stopped at the end."""
    sock = profile.root / "run.sock"
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           text=True)
    run, log = run_command(display, profile, port, {
        **(extra_env or {}),
        "VELKAMO_AUTOMATION_SOCKET": str(sock),
        "DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().strip(),
    })
    try:
        # The first call builds the development program, which takes a while.
        wait_for(lambda: sock.exists() or run.poll() is not None, timeout=900, interval=0.5, what="program start")
        assert run.poll() is None, (profile.root / "run.log").read_text()
        yield run
    finally:
        if run.poll() is None or session_processes(run.pid):
            os.killpg(run.pid, signal.SIGKILL)
        bus.terminate()
        log.close()


def test_a_development_build_for_another_port_signs_in_and_shows_the_sprite(display, profile, tmp_path):
    """What the README tells a user whose port 3300 is taken: `COMPANION_PORT=N bash scripts/run.sh`."""
    ensure_sample_sprite()
    port = free_port(avoid=3300)  # the pages' stored policy admits port 3300 in any build
    display.start_wm(compositing=True)
    paint_desktop(display.name, DESKTOP)
    write_settings(profile, {"language": "en", **STILL})
    with program_started(display, profile, port, {"LANG": "en_US.UTF-8"}):
        app = Automation(profile.root / "run.sock").wait_ready(timeout=60)
        pill = wait_status(app, "needs-activation")["pill"]["box"]
        hover(app, display, round(pill["cx"]), round(pill["y"] + pill["h"] / 2))
        display.run("xdotool", "click", "1")
        wait_for(lambda: "setting" in app.windows(), timeout=20, what="settings window from the pill")
        app.wait_ready(window="setting")
        sign_in_with_password(app, DEMO_EMAIL, "velkamo")
        wait_status(app, "ready")
        app.window_action("close", window="setting")

        def sprite_on_screen():
            sprite = state(app)["sprite"]
            box = sprite and (round(sprite["x"]), round(sprite["y"]), round(sprite["w"]), round(sprite["h"]))
            shot = box and screenshot(display)
            return shot if box and drawn(shot, box) > 0.15 else None
        shot = wait_for(sprite_on_screen, timeout=30, interval=0.5, what="the sprite on screen")
        shot.save_png(tmp_path / "signed-in.png")
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/__control/requests?path=/api/auth/login",
                                    timeout=scaled(10)) as r:
            assert [req["method"] for req in json.load(r)] == ["POST"]


def test_run_command_starts_and_stops_service_and_program(display, profile):
    port = free_port()
    with program_started(display, profile, port) as run:
        assert port_open(port)
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/desktop/velkamo/latest.json", timeout=scaled(5)) as r:
            assert json.load(r)
        started = session_processes(run.pid)
        app_pids = [pid for pid, exe in started.items() if exe == str(DEV_BINARY)]
        assert app_pids, started
        os.killpg(run.pid, signal.SIGTERM)
        run.wait(scaled(30))
        wait_for(lambda: not port_open(port), timeout=10, what="service stop")
        wait_for(lambda: not any(os.path.exists(f"/proc/{p}") for p in app_pids), timeout=10, what="program stop")
        wait_for(lambda: not session_processes(run.pid), timeout=10, what="every started process to end")


@pytest.mark.parametrize("family, bind_to, connect_to", [
    (socket.AF_INET, "127.0.0.1", "127.0.0.1"),
    (socket.AF_INET6, "::", "::1"),
])
def test_run_command_refuses_a_port_that_belongs_to_another_process(display, profile, family, bind_to, connect_to):
    with socket.socket(family) as stranger:
        stranger.bind((bind_to, 0))
        stranger.listen()
        port = stranger.getsockname()[1]
        run, code, out = run_to_the_end(display, profile, port, timeout=120)
        assert code == 1
        assert f"port {port} already belongs to " in out
        assert f"(pid {os.getpid()})" in out
        assert "COMPANION_PORT" in out
        # Nothing was built or started, and the stranger still has its port.
        assert not session_processes(run.pid)
        stranger.settimeout(5)
        with socket.create_connection((connect_to, port), timeout=5):
            conn, _ = stranger.accept()
            conn.close()


# Stands in for ffmpeg while the sample sprite is made into a fresh folder: each
# file is copied from the sprite made before (the real encoding takes minutes of
# processor time), and `-version` is the real one's.
FFMPEG_SHIM = """#!/bin/sh
[ "$1" = -version ] && exec {real} "$@"
cat >/dev/null
for out; do :; done
{extra}
cp "{reference}/${{out#*.tmp.*/}}" "$out"
"""


def ffmpeg_shim(profile, extra):
    ensure_sample_sprite()
    shim = profile.root / "bin"
    shim.mkdir()
    (shim / "ffmpeg").write_text(FFMPEG_SHIM.format(real=shutil.which("ffmpeg"), reference=MEDIA, extra=extra))
    (shim / "ffmpeg").chmod(0o755)
    return {"PATH": f"{shim}:{os.environ['PATH']}", "COMPANION_MEDIA_DIR": str(profile.root / "media")}


def test_the_first_start_waits_for_the_sample_sprite_however_long_it_takes_and_says_how_far_it_is(display, profile):
    # The first encoding holds everything up for longer than the run command once waited in all (60 s).
    hold = f'mkdir "{profile.root}/held" 2>/dev/null && sleep 65'
    with program_started(display, profile, free_port(), ffmpeg_shim(profile, hold)) as run:
        text = (profile.root / "run.log").read_text()
        steps = re.findall(r"^generating the sample sprite: action (\d+) of 33$", text, re.M)
        assert steps == [str(n) for n in range(1, 34)], text
        assert "generating the sample sprite: sound 17 of 17" in text
        assert text.index("sound 17 of 17") < text.index("companion stand-in listening") < text.index(
            "sign in with demo@velkamo.test, password velkamo")
        assert (profile.root / "media" / "mochi" / "sprite.json").exists()
        assert any(exe == str(DEV_BINARY) for exe in session_processes(run.pid).values())


def test_a_sample_sprite_that_cannot_be_made_ends_the_run_command_with_why(display, profile):
    run, code, text = run_to_the_end(display, profile, free_port(), timeout=900,
                                     extra_env=ffmpeg_shim(profile, 'echo "ffmpeg: no VP9 encoder here" >&2; exit 1'))
    assert code == 1
    assert "generating the sample sprite failed: ffmpeg" in text
    assert "no VP9 encoder here" in text
    assert "the companion stand-in did not start (exit status 1" in text
    # Nothing was left behind: no program, no half-made sprite, no encoder.
    wait_for(lambda: not session_processes(run.pid), timeout=10, what="every started process to end")
    assert not (profile.root / "media").exists()
