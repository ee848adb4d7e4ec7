#!/usr/bin/python3
"""Measures the sample sprite idling in the overlay of the real program.

Usage: /usr/bin/python3 tools/perf/sprite.py [--idle-seconds N]

Runs build/velkamo under its own Xvfb with xfwm4's compositor, a fresh profile and
the stand-in service on a free port; mounts the sample sprite's video runtime in
the overlay (as the overlay page will) and reports:
- the time from the page's start to its first visible sprite frame, with an empty
  media cache (clips downloaded) and, after a reload, with a filled one;
- CPU of the program's whole process tree and of the X server while the sprite
  idles, next to the same window without a sprite;
- RSS and PSS of the process tree with and without the sprite.
Prints one JSON object. Not a test: figures depend on the machine.
"""
import argparse
import json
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

SHOW = """
const S = await window.__velkamoSprites();
const host = document.createElement('div');
Object.assign(host.style, {position: 'fixed', inset: '0', pointerEvents: 'none'});
document.body.append(host);
const rt = new S.SpriteRuntime(host, {userScale: 0.7});
window.__rt = rt;
rt.setPositionPx(0, -innerHeight / 2 + 100);
const t0 = performance.now();
await rt.load(S.parseSpriteManifest(%s));
const v = rt.videos.find(x => !x.paused && x.src);
// The first clip frame the compositor has drawn, presented on the next frame.
await new Promise(r => v.requestVideoFrameCallback ? v.requestVideoFrameCallback(() => r()) : r());
await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
return {since_page_start_ms: performance.now(), since_load_call_ms: performance.now() - t0, gl: rt.glReady};
"""


def idle_figures(app, display, seconds):
    pids = tree(app.proc.pid)
    t0, c0, x0 = time.monotonic(), cpu_ticks(pids), cpu_ticks([display.xvfb.pid])
    time.sleep(seconds)
    t1, c1, x1 = time.monotonic(), cpu_ticks(pids), cpu_ticks([display.xvfb.pid])
    rss, pss = memory_kib(pids)
    span = (t1 - t0) * CLK
    return {
        "cpu_tree_percent_of_one_core": round(100.0 * (c1 - c0) / span, 1),
        "cpu_x_server_percent_of_one_core": round(100.0 * (x1 - x0) / span, 1),
        "rss_mib": round(rss / 1024, 1),
        "pss_mib": round(pss / 1024, 1),
        "processes": len(pids),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--idle-seconds", type=float, default=20)
    args = ap.parse_args()
    standin = StandIn()
    display = Display(1920, 1080)
    profile = Profile()
    app = None
    try:
        display.start_wm(compositing=True)
        paint_desktop(display.name, (40, 90, 160))
        app = App(display, profile, env={"VELKAMO_TEST_SERVICE_BASE": standin.api})
        app.wait_ready()
        wait_for(lambda: app.eval("return !!window.__velkamoSprites"), timeout=20, what="sprite renderers")
        time.sleep(5)
        bare = idle_figures(app, display, args.idle_seconds)
        manifest = json.dumps(standin.get("/api/sprite/mochi/manifest"))
        cold = app.eval(SHOW % manifest, timeout=120)
        time.sleep(5)
        idling = idle_figures(app, display, args.idle_seconds)
        app.eval("location.reload(); return null;")
        time.sleep(1)
        wait_for(lambda: app._try_eval("main", "return !!window.__velkamoSprites") is True, timeout=20, what="reload")
        warm = app.eval(SHOW % manifest, timeout=120)
        print(json.dumps({
            "window": "1920x1080 overlay, xfwm4 compositor, Xvfb, llvmpipe",
            "first_frame_cold_cache": {k: round(v, 1) if isinstance(v, float) else v for k, v in cold.items()},
            "first_frame_warm_cache": {k: round(v, 1) if isinstance(v, float) else v for k, v in warm.items()},
            "no_sprite": bare,
            "sprite_idling": idling,
        }, indent=2))
    finally:
        if app:
            app.stop()
        display.close()
        profile.cleanup()
        standin.stop()


if __name__ == "__main__":
    main()
