#!/usr/bin/python3
"""What the sample sprite costs on the desktop, next to the naive reference.

Usage: /usr/bin/python3 tools/perf/overlay_cost.py [--seconds N] [--soak-minutes M] [--only NAME,...]

Runs build/velkamo under its own 1920x1080 Xvfb with xfwm4's compositor, a fresh
profile and the stand-in service on a free port (software rendering: no GPU).
Each scenario starts from a freshly loaded overlay page, mounts what it names,
lets it settle and then samples for N seconds:
- CPU of the program's whole process tree (UI, web and network processes) and
  of the X server, in percent of one core;
- PSS of the process tree.
Scenarios: the empty overlay; the naive reference (the same idle clip, VP9 with
alpha, in a plain looping <video> in the same full-screen transparent window);
the sprite idling and walking on each clip path; paused; hidden; behind a
full-screen window; two sprites; scale 0.7 and 2.0; the GLB pet. Also the time
from the page's start to the first visible sprite frame with a cold and a warm
media cache, and, with --soak-minutes, the PSS slope while the sprite switches
actions every 3 s. Prints one JSON object, with the machine and its load average
at each scenario (figures taken under load are noted as such).
Not a test: the figures depend on the machine and on what else runs on it.
"""
from __future__ import annotations

import argparse
import contextlib
import json
import os
import platform
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from desktop import paint_desktop  # noqa: E402
from harness import App, Display, Profile, wait_for  # noqa: E402
from measure import CLK, cpu_ticks, memory_kib, tree  # noqa: E402
from standin import StandIn  # noqa: E402

W, H = 1920, 1080

HOST = """
const S = await window.__velkamoSprites();
const host = document.createElement('div');
host.id = 'bench-host';
Object.assign(host.style, {position: 'fixed', inset: '0', pointerEvents: 'none'});
document.body.append(host);
const manifest = S.parseSpriteManifest(%(manifest)s);
const ground = -innerHeight / 2 + 100;
const media = (path) => path === 'webm' ? {...S.defaultSpriteMedia, stackedAlpha: false} : undefined;
async function sprite(x, scale, path) {
  const rt = new S.SpriteRuntime(host, {userScale: scale}, media(path));
  rt.setPositionPx(x, ground);
  await rt.load(manifest);
  (window.__bench ||= []).push(rt);
  return rt;
}
// Walks the sprite back and forth at 60 px/s, one step per animation frame, as
// the behaviour controller moves it.
function walk(rt) {
  rt.play('walk');
  let last = performance.now(), dir = 1;
  const step = (t) => {
    const x = rt.worldX + dir * 60 * (t - last) / 1000;
    last = t;
    if (Math.abs(x) > 500) { dir = -dir; rt.setFacing(dir); }
    rt.setPositionPx(x, ground);
    window.__walk = requestAnimationFrame(step);
  };
  window.__walk = requestAnimationFrame(step);
}
"""

SCENARIOS = {
    "empty_overlay": "return null;",
    "reference_video": """
// The naive reference presents the whole window for every frame.
window.__velkamoPaintRegion?.stop();
const url = manifest.actions.idle.alpha;
const blob = await (await fetch(url)).blob();
const v = document.createElement('video');
Object.assign(v, {muted: true, loop: true, autoplay: true, playsInline: true, src: URL.createObjectURL(blob)});
const side = 260 * 0.7;
Object.assign(v.style, {position: 'absolute', width: side + 'px', height: side + 'px', objectFit: 'contain',
  left: (innerWidth - side) / 2 + 'px', top: (innerHeight - 100 - side) + 'px'});
host.append(v);
await v.play();
return null;""",
    "sprite_idle_stacked": "await sprite(0, 0.7, 'stacked'); return null;",
    "sprite_idle_webm": "await sprite(0, 0.7, 'webm'); return null;",
    "sprite_walk": "walk(await sprite(0, 0.7)); return null;",
    "sprite_paused": "(await sprite(0, 0.7)).pausePlayback(); return null;",
    "sprite_hidden": """(await sprite(0, 0.7)).pausePlayback();
await window.__VELKAMO_IPC__.invoke('plugin:window|hide', {label: 'main'});
return null;""",
    "sprite_behind_fullscreen": "await sprite(0, 0.7); return null;",
    "two_sprites": "await sprite(-300, 0.7); await sprite(300, 0.7); return null;",
    "sprite_scale_2": "await sprite(0, 2.0); return null;",
    "glb_pet": """
const pet = new S.PetRenderer(host, {userScale: 0.7});
pet.setPositionPx(0, ground);
(window.__bench ||= []).push(pet);
await pet.load(%(pet)s);
return null;""",
}

FIRST_FRAME = """
const t0 = performance.now();
const rt = await sprite(0, 0.7);
const v = rt.activeVideo;
// The first clip frame decoded for the visible layer, then presented on the next frames.
await new Promise(r => v.requestVideoFrameCallback ? v.requestVideoFrameCallback(() => r()) : r());
await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const nav = performance.getEntriesByType('navigation')[0];
return {page_dom_ready_ms: nav ? nav.domContentLoadedEventEnd : null,
        load_call_to_frame_ms: performance.now() - t0, since_page_start_ms: performance.now(), gl: rt.glReady};
"""

SOAK = """
const names = Object.keys(manifest.actions);
const rt = await sprite(0, 0.7);
let i = 0;
window.__soak = setInterval(() => rt.play(names[i++ % names.length]), 3000);
return names.length;
"""


def sample(app, display, seconds):
    pids = tree(app.proc.pid)
    t0, c0, x0 = time.monotonic(), cpu_ticks(pids), cpu_ticks([display.xvfb.pid])
    time.sleep(seconds)
    t1, c1, x1 = time.monotonic(), cpu_ticks(tree(app.proc.pid)), cpu_ticks([display.xvfb.pid])
    _, pss = memory_kib(tree(app.proc.pid))
    span = (t1 - t0) * CLK
    cpu, xs = 100.0 * (c1 - c0) / span, 100.0 * (x1 - x0) / span
    return {"cpu_tree": round(cpu, 1), "cpu_x": round(xs, 1), "cpu_total": round(cpu + xs, 1),
            "pss_mib": round(pss / 1024, 1), "load1": round(os.getloadavg()[0], 1)}


def fullscreen_window(display):
    proc = display.start("/usr/bin/python3", str(ROOT / "tests" / "e2e" / "x_client.py"), "Fullscreen", "fullscreen")
    wait_for(lambda: "Fullscreen" in display.run("sh", "-c", "xdotool search --name Fullscreen getwindowname 2>/dev/null",
                                                  check=False), timeout=15, what="full-screen window")
    time.sleep(1)
    return proc


def machine():
    cpu = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text().splitlines()
                if line.startswith("model name")), "?")
    mem = int(Path("/proc/meminfo").read_text().split()[1]) // 1024
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True).stdout.strip()
    return {"cpu": cpu, "cores": os.cpu_count(), "memory_mib": mem, "kernel": platform.release(),
            "webkitgtk": webkit, "load_at_start": [round(x, 1) for x in os.getloadavg()]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--settle", type=float, default=4)
    ap.add_argument("--soak-minutes", type=float, default=0)
    ap.add_argument("--only", default="", help="comma-separated scenario names")
    ap.add_argument("--binary", default=None, help="the program to measure (default build/velkamo)")
    args = ap.parse_args()
    wanted = [n for n in SCENARIOS if not args.only or n in args.only.split(",")]
    standin = StandIn()
    display = Display(W, H)
    profile = Profile()
    out = {"machine": machine(), "window": f"{W}x{H} overlay, Xvfb, xfwm4 compositor, Mesa llvmpipe",
           "seconds_per_scenario": args.seconds, "scenarios": {}}
    try:
        display.start_wm(compositing=True)
        paint_desktop(display.name, (40, 90, 160))
        subs = {"manifest": json.dumps(standin.get("/api/sprite/mochi/manifest")),
                "pet": json.dumps(standin.get("/api/pet/pip/manifest"))}
        # The first start fills the media cache; the next ones, fresh programs on
        # the same profile, find it there.
        with running(display, profile, standin, args.binary) as app:
            out["first_frame_cold_cache"] = rounded(app.eval(HOST % subs + FIRST_FRAME, timeout=120))
        with running(display, profile, standin, args.binary) as app:
            out["first_frame_warm_cache"] = rounded(app.eval(HOST % subs + FIRST_FRAME, timeout=120))
        print("first frame", out["first_frame_cold_cache"], out["first_frame_warm_cache"], file=sys.stderr, flush=True)
        for name in wanted:
            # A fresh program for each: nothing one scenario left behind weighs on the next.
            with running(display, profile, standin, args.binary) as app:
                extra = fullscreen_window(display) if name == "sprite_behind_fullscreen" else None
                try:
                    script = SCENARIOS[name] % subs if "%(" in SCENARIOS[name] else SCENARIOS[name]
                    app.eval(HOST % subs + script, timeout=120)
                    time.sleep(args.settle)
                    out["scenarios"][name] = sample(app, display, args.seconds)
                finally:
                    if extra:
                        extra.terminate()
                        extra.wait(5)
            print(name, out["scenarios"].get(name), file=sys.stderr, flush=True)
        sc = out["scenarios"]
        if "reference_video" in sc:
            ref = sc["reference_video"]["cpu_total"] or 0.1
            out["ratio_to_reference"] = {n: round(v["cpu_total"] / ref, 2) for n, v in sc.items()
                                         if n.startswith("sprite_") or n == "two_sprites"}
        if args.soak_minutes > 0:
            with running(display, profile, standin, args.binary) as app:
                out["soak"] = soak(app, subs, args.soak_minutes)
        out["load_at_end"] = [round(x, 1) for x in os.getloadavg()]
        print(json.dumps(out, indent=2))
    finally:
        display.close()
        profile.cleanup()
        standin.stop()


@contextlib.contextmanager
def running(display, profile, standin, binary):
    app = App(display, profile, env={"VELKAMO_TEST_SERVICE_BASE": standin.api}, binary=binary)
    try:
        app.wait_ready(timeout=60)
        wait_for(lambda: app._try_eval("main", "return !!window.__velkamoSprites") is True, timeout=60,
                 what="sprite renderers")
        time.sleep(2)
        yield app
    finally:
        app.stop()


def rounded(d):
    return {k: round(v, 1) if isinstance(v, float) else v for k, v in d.items()}


def soak(app, subs, minutes):
    app.eval(HOST % subs + SOAK, timeout=120)
    points, start = [], time.monotonic()
    while time.monotonic() - start < minutes * 60:
        time.sleep(30)
        _, pss = memory_kib(tree(app.proc.pid))
        points.append(((time.monotonic() - start) / 60, pss / 1024))
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    den = sum((p[0] - mx) ** 2 for p in points) or 1
    slope = sum((p[0] - mx) * (p[1] - my) for p in points) / den
    return {"minutes": minutes, "pss_first_mib": round(points[0][1], 1), "pss_last_mib": round(points[-1][1], 1),
            "pss_max_mib": round(max(p[1] for p in points), 1), "slope_mib_per_hour": round(slope * 60, 1)}


if __name__ == "__main__":
    main()
