#!/usr/bin/python3
"""What the overlay's own sprite costs on the desktop, next to the naive reference.

Usage: /usr/bin/python3 tools/perf/overlay_cost.py [--seconds N] [--settle N] [--only NAME,...]
                                                   [--soak-minutes M] [--active-minutes M]
                                                   [--binary PATH] [--out FILE]

Runs build/velkamo under its own 1920x1080 Xvfb with xfwm4's compositor and
software rendering (no GPU), against the stand-in companion service on a free
port. It signs in once through the settings window, as a user does, so every
scenario shows the overlay page's own sprite, loaded, placed and driven by the
page itself. Each scenario starts a fresh program on a copy of that profile,
waits for the sprite, puts the desktop in the scenario's state, lets it settle
(--settle seconds; a still sprite, paused, hidden or behind a full-screen
window, at least 60 s, so that it is judged in its steady state) and samples
for N seconds:
- CPU of the program's whole process tree (UI, web and network processes) and
  of the X server, in percent of one core;
- PSS of the process tree;
- what the page was doing (clips playing, load status).

Scenarios (`--only` takes these names):
  signed_out        the overlay page with no sprite (the sign-in pill)
  reference         the naive reference: the sprite's idle clip (VP9 with alpha)
                    in a plain looping <video> in the same full-screen
                    transparent window, the page's own content hidden
  idle              the sprite idling (roaming and following the mouse off,
                    action sounds off as in every scenario but the next)
  idle_sound        the same with the action sounds at their default level
  walk              the sprite walking after the mouse pointer, which moves
                    between two places 800 px apart every 10 s
  paused            paused from the tray
  paused_sound      the same with the action sounds at their default level
  hidden            "Hide for 15 min" from the tray
  fullscreen        a full-screen window in front
  two_sprites       a second sprite beside the first
  scale_2           the sprite at scale 2.0 (the others use 0.7)
  glb_pet           the legacy GLB pet (three.js)
  glb_paused        the GLB pet paused from the tray
  first_frame       from the overlay page's start to its first visible sprite
                    frame, cold (no media cache) and warm (a fresh program on
                    the cached profile)
  soak              with --soak-minutes M: the PSS slope over M minutes while
                    the sprite switches actions (recalled to the pointer, then
                    clicked, every 3 s)
  active            with --active-minutes M: M minutes of active use as a user
                    has it all day: roaming, following the mouse and action
                    sounds (0.5) on, the pointer moved to a random place every
                    2 to 8 s, the sprite clicked (its line and stats panel)
                    every 3 minutes; every minute the PSS of each process, the
                    tree's open descriptors and what the page holds (elements,
                    media elements with a source, blob URLs not revoked)

Prints one JSON object (and writes it to --out): the machine, its load average
at each scenario, the figures and the ratio of each playing scenario to the
reference. `--table FILE` prints such a file's scenarios as a Markdown table.
Not a test: the figures depend on the machine and on what else runs.
"""
from __future__ import annotations

import argparse
import json
import os
import platform
import random
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from desktop import paint_desktop, web_process  # noqa: E402
from harness import App, Display, Profile, wait_for  # noqa: E402
from measure import CLK, cpu_ticks, memory_kib, tree  # noqa: E402
from standin import StandIn  # noqa: E402
from test_account import DEMO_EMAIL, open_settings, sign_in_with_password  # noqa: E402
from test_companion import status as overlay_status  # noqa: E402
from test_overlay_memory import malloc_heaps  # noqa: E402

W, H = 1920, 1080
DESKTOP = (40, 90, 160)
# A sprite that stays where the page puts it unless the scenario moves it. Its
# action sounds are off, as the reference is muted: on these machines the
# sound device is ALSA's null device, which takes samples as fast as they come,
# so GStreamer's audio clock runs free and a looping sound keeps a core busy
# (`idle_sound` shows it); on a real sound device it costs what decoding it does.
STILL = {"language": "en", "allowRoaming": False, "followMouse": False, "followMouseGaze": False, "petScale": 0.7,
         "sfxVolume": 0}
SECOND_SPRITE = "studio/Mochi Night"
STILL_SETTLE = 60
AWAY = (10, 10)

STATE = """
const root = document.querySelector('[data-page=overlay]');
const layer = document.querySelector('[data-testid=sprite-layer]');
const videos = [...document.querySelectorAll('video')];
const first = layer?.firstElementChild?.getBoundingClientRect();
return {status: root?.dataset.status ?? null, sprites: layer ? layer.children.length : 0,
        sprite_x: first ? Math.round(first.left) : null,
        videos: videos.length, playing: videos.filter((v) => !v.paused).length,
        canvases: document.querySelectorAll('canvas').length, visible: document.visibilityState,
        animation_frames: window.__benchFrames ?? null};
"""

# Counts the page's animation-frame requests from the start of sampling: each
# loop asks again for every frame, so this is the sum of the loops' rates.
COUNT_FRAMES = """
if (!window.__benchFrames) {
  window.__benchFrames = 0;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) => { window.__benchFrames++; return request(f); };
}
return true;
"""

# Installed as soon as the page's document exists: the time from the page's
# start (its time origin) to the moment the sprite's first clip is made visible
# (it has started playing), two animation frames later (drawn), and to the load
# status "ready" (the behaviour and the rest of the start-up done).
FIRST_FRAME = """
const shown = () => [...document.querySelectorAll('[data-testid=sprite-layer] video, [data-testid=sprite-layer] canvas')]
  .some((el) => el.style.opacity === '1');
const ready = () => document.querySelector('[data-page=overlay]')?.dataset.status === 'ready';
const late = shown();
let readyMs = ready() ? performance.now() : null;
const mo = new MutationObserver(() => { if (readyMs === null && ready()) readyMs = performance.now(); });
mo.observe(document, {subtree: true, attributes: true, attributeFilter: ['data-status']});
if (!late) await new Promise((resolve) => {
  const seen = new MutationObserver(() => { if (shown()) { seen.disconnect(); resolve(); } });
  seen.observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['style']});
});
const shownMs = performance.now();
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const drawnMs = performance.now();
const deadline = performance.now() + 60000;
while (readyMs === null && performance.now() < deadline) await new Promise((r) => setTimeout(r, 20));
mo.disconnect();
const nav = performance.getEntriesByType('navigation')[0];
return {page_dom_ready_ms: nav ? nav.domContentLoadedEventEnd : null, clip_shown_ms: shownMs,
        first_frame_ms: drawnMs, status_ready_ms: readyMs, observed_late: late};
"""

REFERENCE = """
const page = document.querySelector('[data-page=overlay]');
if (page) page.style.display = 'none';
const blob = await (await fetch(%(clip)s)).blob();
const v = document.createElement('video');
Object.assign(v, {muted: true, loop: true, autoplay: true, playsInline: true, src: URL.createObjectURL(blob)});
const side = 260 * 0.7;
Object.assign(v.style, {position: 'fixed', width: side + 'px', height: side + 'px', objectFit: 'contain',
  left: (innerWidth - side) / 2 + 'px', top: (innerHeight - 100 - side) + 'px', pointerEvents: 'none'});
document.body.append(v);
await v.play();
return null;
"""

TRAY = """
await window.__VELKAMO_IPC__.invoke('plugin:event|emit', {event: 'tray-command', payloadJson: JSON.stringify(%s)});
return null;
"""

SPRITE_BOX = """
const w = document.querySelector('[data-testid=sprite-layer] > div');
if (!w) return null; const r = w.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];
"""

# Counts the clips handed to the sprite's video elements (one per switch of action).
COUNT_SWITCHES = """
window.__switches = 0;
const layer = document.querySelector('[data-testid=sprite-layer]');
new MutationObserver((list) => { for (const m of list) if (m.attributeName === 'src') window.__switches++; })
  .observe(layer, {subtree: true, attributes: true, attributeFilter: ['src']});
return null;
"""


class Scenario:
    def __init__(self, settings=None, signed_in=True, prepare=None, act=None, driver=None, env=None, settle=0):
        self.settings = {**STILL, **(settings or {})}
        # Seconds to wait at least before sampling. A still sprite is judged in
        # its steady state: in its first seconds WebKit still does one-off work
        # (it lets go of the view's frame buffers 10 s after the view is hidden).
        self.settle = settle
        self.env = env or {}
        self.signed_in = signed_in
        self.prepare = prepare  # (bench, profile) before the program starts
        self.act = act  # (bench, app) once the sprite is ready
        self.driver = driver  # (bench, app, stop_event) in a thread while settling and sampling


def tray(command):
    return lambda bench, app: app.eval(TRAY % json.dumps(command), timeout=60)


def walk_driver(bench, app, stop):
    """Moves the pointer between two places 800 px apart every 10 s; the sprite walks after it at 90 px/s."""
    spots = [(W // 2 - 400, 60), (W // 2 + 400, 60)]
    i = 0
    while not stop.is_set():
        bench.display.run("xdotool", "mousemove", *map(str, spots[i % 2]), check=False)
        i += 1
        stop.wait(10)


def fullscreen_window(bench, app):
    bench.extra.append(bench.display.start("/usr/bin/python3", str(ROOT / "tests" / "e2e" / "x_client.py"),
                                           "Fullscreen", "fullscreen"))
    wait_for(lambda: bench.display.run("xdotool", "search", "--onlyvisible", "--name", "^Fullscreen$",
                                       check=False).split() or None, timeout=20, what="full-screen window")
    # The page asks every 8 s whether a full-screen window is in front.
    try:
        wait_for(lambda: app.eval(STATE, timeout=30)["playing"] == 0, timeout=25, what="sprite paused")
    except TimeoutError:
        pass  # a program that does not pause there: measured as it is


def glb_profile(bench, profile):
    """The account's pet instead of a sprite: no sprite chosen and none active on the service."""
    auth = profile.data_dir / "auth.json"
    doc = json.loads(auth.read_text())
    doc.pop("brisawen_selected_sprite", None)
    doc["brisawen_selected_pet"] = "pip"
    auth.write_text(json.dumps(doc))
    bench.standin.fail("/api/sprite/desktop/active", "not_found")


SCENARIOS = {
    "signed_out": Scenario(signed_in=False),
    # Whole frames: the web view presents all of itself with each frame.
    "reference": Scenario(signed_in=False, act=lambda bench, app: app.eval(REFERENCE % bench.subs, timeout=120),
                          env={"VELKAMO_WHOLE_FRAMES": "1"}),
    "idle": Scenario(),
    "idle_sound": Scenario(settings={"sfxVolume": 0.6}),
    "walk": Scenario(settings={"followMouse": True}, driver=walk_driver),
    "paused": Scenario(act=tray("toggle_pause"), settle=STILL_SETTLE),
    "paused_sound": Scenario(settings={"sfxVolume": 0.6}, act=tray("toggle_pause"), settle=STILL_SETTLE),
    "hidden": Scenario(act=tray("hide15"), settle=STILL_SETTLE),
    "fullscreen": Scenario(act=fullscreen_window, settle=STILL_SETTLE),
    "two_sprites": Scenario(settings={"secondSpriteId": SECOND_SPRITE}),
    "scale_2": Scenario(settings={"petScale": 2.0}),
    # Last: it changes what the stand-in answers.
    "glb_pet": Scenario(prepare=glb_profile),
    "glb_paused": Scenario(prepare=glb_profile, act=tray("toggle_pause"), settle=STILL_SETTLE),
}
PLAYING = ["idle", "idle_sound", "walk", "two_sprites", "scale_2", "glb_pet"]
NAMES = list(SCENARIOS) + ["first_frame", "soak", "active"]


class Bench:
    def __init__(self, binary, env=None):
        self.binary = binary
        # The caller's variables for every run of the program (`--env`), over the scenario's own.
        self.env = env or {}
        self.standin = StandIn()
        self.display = Display(W, H)
        self.extra: list[subprocess.Popen] = []
        self.profiles: list[Profile] = []
        self.base: Profile | None = None
        manifest = self.standin.get("/api/sprite/mochi/manifest")
        self.subs = {"clip": json.dumps(manifest["actions"]["idle"]["alpha"])}

    def close(self):
        for p in self.extra:
            p.terminate()
        self.display.close()
        for p in self.profiles:
            p.cleanup()
        self.standin.stop()

    def profile(self, signed_in, settings) -> Profile:
        p = Profile()
        self.profiles.append(p)
        if signed_in:
            shutil.rmtree(p.root)
            shutil.copytree(self.base.root, p.root, symlinks=True,
                            ignore=shutil.ignore_patterns("auto-*.sock", "stdout-*.log", "stderr-*.log"))
        p.data_dir.mkdir(parents=True, exist_ok=True)
        doc_path = p.data_dir / "settings.json"
        doc = json.loads(doc_path.read_text()) if doc_path.exists() else {}
        doc["app"] = {**doc.get("app", {}), **settings}
        doc_path.write_text(json.dumps(doc, indent=2))
        return p

    def app_env(self, env=None) -> dict:
        return {**self.standin.env(), "LANG": "en_US.UTF-8", **(env or {}), **self.env}

    def launch(self, profile, env=None) -> App:
        app = App(self.display, profile, env=self.app_env(env), binary=self.binary)
        app.wait_ready(timeout=90)
        return app

    def sign_in(self):
        """The base profile: signed in as the demo account through the settings window, media cached."""
        self.base = Profile()
        self.profiles.append(self.base)
        self.base.data_dir.mkdir(parents=True, exist_ok=True)
        (self.base.data_dir / "settings.json").write_text(json.dumps({"app": STILL}))
        app = self.launch(self.base)
        try:
            wait_for(lambda: overlay_status(app, timeout=20) == "needs-activation", timeout=60, what="overlay asking to sign in")
            open_settings(app)
            sign_in_with_password(app, DEMO_EMAIL, "velkamo")
            wait_for(lambda: overlay_status(app, timeout=20) == "ready", timeout=120, what="sprite ready after signing in")
            # Every action's clip and poster in the media cache, as after a while of use.
            wait_for(lambda: cached_clips(self.base) >= 20, timeout=300, interval=1, what="clips cached")
        finally:
            app.stop()


def cached_clips(profile):
    cache = profile.app_config_dir / "sprite-cache"
    return len(list(cache.glob("*.webm"))) if cache.exists() else 0


def wait_sprite(app, want_sprites=1, timeout=120):
    wait_for(lambda: overlay_status(app, timeout=20) == "ready", timeout=timeout, what="sprite ready")
    wait_for(lambda: (app.eval(STATE, timeout=30)["sprites"] or 0) >= want_sprites, timeout=60, what="sprites")


def comm(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def sample(app, display, seconds):
    pids = tree(app.proc.pid)
    shown0 = presented(app)
    t0, x0 = time.monotonic(), cpu_ticks([display.xvfb.pid])
    before = {p: cpu_ticks([p]) for p in pids}
    time.sleep(seconds)
    t1, x1 = time.monotonic(), cpu_ticks([display.xvfb.pid])
    after = {p: cpu_ticks([p]) for p in tree(app.proc.pid)}
    shown1 = presented(app)
    _, pss = memory_kib(tree(app.proc.pid))
    span = (t1 - t0) * CLK
    per: dict[str, float] = {}
    for p, ticks in after.items():
        per[comm(p)] = per.get(comm(p), 0.0) + 100.0 * (ticks - before.get(p, 0)) / span
    cpu, xs = sum(per.values()), 100.0 * (x1 - x0) / span
    return {"cpu_tree": round(cpu, 1), "cpu_x": round(xs, 1), "cpu_total": round(cpu + xs, 1),
            "cpu_by_process": {k: round(v, 1) for k, v in sorted(per.items())},
            "pss_mib": round(pss / 1024, 1), "load1": round(os.getloadavg()[0], 1),
            **({"frames_per_s": round((shown1["frames"] - shown0["frames"]) / (t1 - t0), 1),
                "presented_kpx_per_s": round((shown1["pixels"] - shown0["pixels"]) / (t1 - t0) / 1000, 1)}
               if shown0 and shown1 else {})}


def presented(app):
    """The window's own count of the web view's frames it took, and of the pixels it presented (none when
    the web view presents itself)."""
    return app.info().get("present")


def run_scenario(bench, name, args):
    sc = SCENARIOS[name]
    profile = bench.profile(sc.signed_in, sc.settings)
    if sc.prepare:
        sc.prepare(bench, profile)
    bench.display.run("xdotool", "mousemove", *map(str, AWAY), check=False)
    app = bench.launch(profile, sc.env)
    stop = threading.Event()
    driver = None
    try:
        if sc.signed_in:
            wait_sprite(app, 2 if name == "two_sprites" else 1)
        else:
            wait_for(lambda: overlay_status(app, timeout=20) == "needs-activation", timeout=60, what="signed-out overlay")
        if sc.act:
            sc.act(bench, app)
        if sc.driver:
            driver = threading.Thread(target=sc.driver, args=(bench, app, stop), daemon=True)
            driver.start()
        settle = max(args.settle, sc.settle)
        time.sleep(settle)
        app.eval(COUNT_FRAMES, timeout=60)
        before = app.eval(STATE, timeout=60)
        out = sample(app, bench.display, args.seconds)
        out["page"] = app.eval(STATE, timeout=60)
        out["settle_s"] = settle
        if isinstance(before.get("animation_frames"), int) and isinstance(out["page"].get("animation_frames"), int):
            out["page"]["animation_frames_per_s"] = round(
                (out["page"]["animation_frames"] - before["animation_frames"]) / args.seconds, 1)
        if before.get("sprite_x") is not None and out["page"].get("sprite_x") is not None:
            out["page"]["moved_px"] = abs(out["page"]["sprite_x"] - before["sprite_x"])
        return out
    finally:
        stop.set()
        if driver:
            driver.join(15)
        app.stop()
        for p in bench.extra:
            p.terminate()
            p.wait(5)
        bench.extra.clear()


def first_frame(bench, cold):
    profile = bench.profile(True, {})
    if cold:
        for d in (profile.app_config_dir / "sprite-cache", profile.app_config_dir / "glb-cache",
                  profile.root / "xdg-cache"):
            shutil.rmtree(d, ignore_errors=True)
    app = App(bench.display, profile, env=bench.app_env(), binary=bench.binary)
    try:
        # As early as the page's document can run a script: the observer must be there before the sprite is.
        wait_for(lambda: app.socket_path.exists() or app.proc.poll() is not None, 60, interval=0.01,
                 what="automation socket")
        early = "return location.protocol === 'velkamo:' && !!document.body"
        wait_for(lambda: app._try_eval("main", early) is True, 60, interval=0.01, what="overlay document")
        got = app.eval(FIRST_FRAME, timeout=120)
        return {k: round(v) if isinstance(v, float) else v for k, v in got.items()}
    finally:
        app.stop()


def click_sprite(bench, app, stop) -> bool:
    """Clicks the sprite where it stands; False when there is none."""
    box = app.eval(SPRITE_BOX, timeout=30)
    if not box:
        return False
    # The pointer loop hands the window the mouse over the sprite; then a click.
    bench.display.run("xdotool", "mousemove", str(int(box[0] + box[2] / 2)), str(int(box[1] + box[3] * 0.6)),
                      check=False)
    stop.wait(0.4)
    bench.display.run("xdotool", "click", "1", check=False)
    return True


def soak(bench, minutes):
    """PSS every 30 s while the sprite switches actions: recalled to the pointer and clicked, every 3 s."""
    profile = bench.profile(True, {"allowReminders": False})
    app = bench.launch(profile)
    try:
        wait_sprite(app)
        app.eval(COUNT_SWITCHES)
        stop = threading.Event()
        spots = [300, 700, 1100, 1500]

        def drive():
            i = 0
            while not stop.is_set():
                x = spots[i % len(spots)]
                i += 1
                bench.display.run("xdotool", "mousemove", str(x), "60", check=False)
                try:
                    app.eval(TRAY % json.dumps("recall"), timeout=30)
                    if stop.wait(3):
                        break
                    click_sprite(bench, app, stop)
                except Exception:
                    pass
                stop.wait(3)

        driver = threading.Thread(target=drive, daemon=True)
        driver.start()
        points, start = [], time.monotonic()
        try:
            while time.monotonic() - start < minutes * 60:
                time.sleep(30)
                _, pss = memory_kib(tree(app.proc.pid))
                points.append(((time.monotonic() - start) / 60, pss / 1024))
                print(f"soak {points[-1][0]:.1f} min {points[-1][1]:.1f} MiB", file=sys.stderr, flush=True)
        finally:
            stop.set()
            driver.join(40)
        switches = app.eval("return window.__switches", timeout=60)
    finally:
        app.stop()
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    den = sum((p[0] - mx) ** 2 for p in points) or 1
    slope = sum((p[0] - mx) * (p[1] - my) for p in points) / den
    half = points[n // 2:]
    mx2 = sum(p[0] for p in half) / len(half)
    my2 = sum(p[1] for p in half) / len(half)
    den2 = sum((p[0] - mx2) ** 2 for p in half) or 1
    slope2 = sum((p[0] - mx2) * (p[1] - my2) for p in half) / den2
    return {"minutes": minutes, "clip_switches": switches, "samples": n,
            "pss_first_mib": round(points[0][1], 1), "pss_last_mib": round(points[-1][1], 1),
            "pss_max_mib": round(max(p[1] for p in points), 1),
            "slope_mib_per_hour": round(slope * 60, 1), "slope_second_half_mib_per_hour": round(slope2 * 60, 1),
            "points": [[round(t, 1), round(m, 1)] for t, m in points]}


# Counts the blob URLs the page makes and revokes from the moment it runs.
COUNT_BLOBS = """
if (!window.__benchBlobs) {
  const live = new Set();
  window.__benchBlobs = live;
  const make = URL.createObjectURL.bind(URL), revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (o) => { const u = make(o); live.add(u); return u; };
  URL.revokeObjectURL = (u) => { live.delete(u); revoke(u); };
}
return true;
"""

# What the page holds: a leak of its own shows as a count that only grows.
HELD = """
const media = [...document.querySelectorAll('video, audio')];
return {elements: document.getElementsByTagName('*').length, media_elements: media.length,
        media_with_source: media.filter((m) => m.getAttribute('src')).length,
        blob_urls: window.__benchBlobs ? window.__benchBlobs.size : null};
"""

ACTIVE = {"allowRoaming": True, "followMouse": True, "followMouseGaze": True, "sfxVolume": 0.5}


def fds(pids):
    n = 0
    for p in pids:
        try:
            n += len(os.listdir(f"/proc/{p}/fd"))
        except OSError:
            pass
    return n


def active(bench, minutes, seed=1, settings=None, stderr_copy=None):
    """A sprite in use as all day: roaming, following the pointer that moves every 2 to 8 s, action sounds on,
    clicked every 3 minutes. Samples every minute."""
    rnd = random.Random(seed)
    profile = bench.profile(True, {**ACTIVE, **(settings or {})})
    app = bench.launch(profile)
    stop = threading.Event()
    clicks = [0]
    try:
        wait_sprite(app)
        app.eval(COUNT_BLOBS, timeout=60)

        def drive():
            last_click = time.monotonic()
            while not stop.is_set():
                bench.display.run("xdotool", "mousemove", str(rnd.randrange(W)), str(rnd.randrange(H)), check=False)
                if time.monotonic() - last_click >= 180:
                    last_click = time.monotonic()
                    try:
                        clicks[0] += click_sprite(bench, app, stop)
                    except Exception:
                        pass
                stop.wait(rnd.uniform(2, 8))

        driver = threading.Thread(target=drive, daemon=True)
        driver.start()
        points, start = [], time.monotonic()
        try:
            while time.monotonic() - start < minutes * 60:
                stop.wait(60 - (time.monotonic() - start) % 60)
                pids = tree(app.proc.pid)
                per: dict[str, float] = {}
                for p in pids:
                    name = comm(p)
                    per[name] = per.get(name, 0.0) + memory_kib([p])[1] / 1024
                try:
                    held = app.eval(HELD, timeout=30)
                except Exception as e:
                    held = {"error": str(e)}
                web = web_process(app.proc.pid)
                try:
                    heaps = malloc_heaps(web) if web else None
                except OSError:
                    heaps = None
                point = {"min": round((time.monotonic() - start) / 60, 1),
                         "pss_mib": round(sum(per.values()), 1),
                         "by_process": {k: round(v, 1) for k, v in sorted(per.items())},
                         "web_malloc_heaps": heaps,
                         "fds": fds(pids), "load1": round(os.getloadavg()[0], 1), "page": held}
                points.append(point)
                print("active", json.dumps(point), file=sys.stderr, flush=True)
        finally:
            stop.set()
            driver.join(40)
    finally:
        app.stop()
        if stderr_copy:
            Path(stderr_copy).write_text(app.stderr())

    def lowest(a, b):
        got = [p["pss_mib"] for p in points if a <= p["min"] < b]
        return min(got) if got else None

    end = points[-1]["min"] if points else 0
    last30, earlier = lowest(end - 30, end + 1), lowest(30, 60)
    return {"minutes": minutes, "settings": {**ACTIVE, **(settings or {})}, "env": bench.env,
            "clicks": clicks[0], "samples": len(points),
            "pss_max_mib": max(p["pss_mib"] for p in points) if points else None,
            "lowest_minutes_30_to_60_mib": earlier, "lowest_last_30_minutes_mib": last30,
            "growth_mib": round(last30 - earlier, 1) if last30 is not None and earlier is not None else None,
            "points": points}


def table(out):
    ref = out["scenarios"].get("reference", {}).get("cpu_total")
    rows = ["| scenario | tree CPU | X server CPU | total (% of one core) | × reference | PSS of the tree "
            "| animation-frame requests/s | load |",
            "|---|---|---|---|---|---|---|---|"]
    for name, r in out["scenarios"].items():
        if "cpu_total" not in r:
            rows.append(f"| {name} | {r.get('error', '?')} | | | | | | |")
            continue
        ratio = f"{r['cpu_total'] / ref:.2f}" if ref and name != "reference" else ""
        frames = r.get("page", {}).get("animation_frames_per_s")
        rows.append(f"| {name} | {r['cpu_tree']} % | {r['cpu_x']} % | {r['cpu_total']} % | {ratio} | "
                    f"{r['pss_mib']:.0f} MiB | {'' if frames is None else f'{frames:g}'} | {r['load1']} |")
    return "\n".join(rows)


def machine():
    cpu = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text().splitlines()
                if line.startswith("model name")), "?")
    mem = int(Path("/proc/meminfo").read_text().split()[1]) // 1024
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True).stdout.strip()
    return {"cpu": cpu, "cores": os.cpu_count(), "memory_mib": mem, "kernel": platform.release(),
            "webkitgtk": webkit, "load_at_start": [round(x, 1) for x in os.getloadavg()]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--settle", type=float, default=10)
    ap.add_argument("--soak-minutes", type=float, default=0)
    ap.add_argument("--active-minutes", type=float, default=0)
    ap.add_argument("--active-set", default="{}", help="JSON: settings over those of the active scenario")
    ap.add_argument("--stderr-copy", default=None, help="where to copy the measured program's stderr")
    ap.add_argument("--env", action="append", default=[],
                    help="NAME=VALUE for every run of the measured program (repeatable)")
    ap.add_argument("--only", default="", help="comma-separated names: " + ", ".join(NAMES))
    ap.add_argument("--binary", default=None, help="the program to measure (default build/velkamo)")
    ap.add_argument("--out", default=None, help="also write the JSON here")
    ap.add_argument("--table", default=None, help="print the scenarios of a JSON written by --out as Markdown")
    args = ap.parse_args()
    if args.table:
        print(table(json.loads(Path(args.table).read_text())))
        return
    only = [n for n in args.only.split(",") if n]
    unknown = [n for n in only if n not in NAMES]
    if unknown:
        ap.error(f"unknown names {unknown}; known: {', '.join(NAMES)}")
    wanted = [n for n in NAMES if not only or n in only]
    bench = Bench(args.binary, dict(e.split("=", 1) for e in args.env))
    out = {"machine": machine(), "window": f"{W}x{H} overlay, Xvfb, xfwm4 compositor, Mesa llvmpipe",
           "started": time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime()),
           "seconds_per_scenario": args.seconds, "scenarios": {}}

    def report():
        text = json.dumps(out, indent=2)
        if args.out:
            Path(args.out).write_text(text + "\n")
        return text

    try:
        bench.display.start_wm(compositing=True)
        paint_desktop(bench.display.name, DESKTOP)
        if any(SCENARIOS.get(n, Scenario()).signed_in for n in wanted if n != "signed_out"):
            bench.sign_in()
        if "first_frame" in wanted:
            out["first_frame_cold_cache"] = first_frame(bench, cold=True)
            out["first_frame_warm_cache"] = first_frame(bench, cold=False)
            print("first frame", out["first_frame_cold_cache"], out["first_frame_warm_cache"], file=sys.stderr,
                  flush=True)
        # The soak before the GLB pet, which changes what the stand-in answers.
        if args.soak_minutes > 0 and "soak" in wanted:
            out["soak"] = soak(bench, args.soak_minutes)
            report()
        if args.active_minutes > 0 and "active" in wanted:
            out["active"] = active(bench, args.active_minutes, settings=json.loads(args.active_set),
                                   stderr_copy=args.stderr_copy)
            report()
        for name in [n for n in SCENARIOS if n in wanted]:
            try:
                out["scenarios"][name] = run_scenario(bench, name, args)
            except Exception as e:  # one scenario failing still reports the others
                out["scenarios"][name] = {"error": f"{type(e).__name__}: {e}"}
            print(name, out["scenarios"][name], file=sys.stderr, flush=True)
            report()
        sc = out["scenarios"]
        ref = sc.get("reference", {}).get("cpu_total")
        if ref:
            out["ratio_to_reference"] = {n: round(sc[n]["cpu_total"] / ref, 2) for n in PLAYING
                                         if "cpu_total" in sc.get(n, {})}
        out["load_at_end"] = [round(x, 1) for x in os.getloadavg()]
        print(report())
    finally:
        bench.close()


if __name__ == "__main__":
    main()
