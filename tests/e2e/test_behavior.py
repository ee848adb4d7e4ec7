"""The sprite's behaviour in the real overlay window, driving the real video
sprite renderer with the sample sprite from the stand-in service: it stands on
the ground line, walks and turns within 60 px of the sides, and follows the real
cursor (moved through the X server's test extension) when the setting is on."""
from __future__ import annotations

import json
import time

import pytest

from desktop import close, paint_desktop, screenshot
from harness import Display, holds_for, wait_for
from standin import StandIn
from test_pages_frame import write_settings

W, H = 800, 600
MARGIN = 60
GROUND_FROM_BOTTOM = 100
DESKTOP = (40, 90, 160)  # a blue no part of the sprite uses


@pytest.fixture
def display():
    d = Display(W, H)
    yield d
    d.close()


@pytest.fixture
def standin():
    s = StandIn()
    yield s
    s.stop()


def start_sprite(app, standin, stills=False):
    """Loads the sample sprite into the video sprite renderer and puts a behaviour controller on it,
    with the page's settings. With `stills` the renderer shows each action's poster instead of its
    clip: the tests that switch clips many times a second would otherwise, on a heavily loaded
    machine, now and then meet a deadlock inside WebKitGTK's media pipeline that freezes the page."""
    manifest = standin.get("/api/sprite/mochi/manifest")
    if stills:
        for action in manifest["actions"].values():
            action.pop("alphaMp4", None)
    app.eval("""
const S = await window.__velkamoSprites();
const host = document.createElement('div');
host.id = 'sprite-host';
Object.assign(host.style, {position: 'fixed', inset: '0', pointerEvents: 'none'});
document.body.append(host);
const m = S.parseSpriteManifest(%s);
const r = new S.SpriteRuntime(host, {});
await r.load(m);
const b = window.__velkamoBehavior.create(r, m);
b.start();
window.__r = r; window.__b = b;
return null""" % json.dumps(manifest), timeout=60)
    return manifest


def feed_pointer(app):
    """The cursor reaches the controller as the overlay's pointer poll will give it: every 60 ms, in world pixels."""
    app.eval("""
(async () => {
  const ipc = window.__VELKAMO_IPC__;
  for (;;) {
    try {
      const p = await ipc.invoke('get_mouse_position', {});
      const dpr = devicePixelRatio || 1;
      if (p) window.__b.setPointer(p.clientX / dpr - innerWidth / 2, innerHeight / 2 - p.clientY / dpr);
      else window.__b.setPointer(null, null);
    } catch (e) { window.__b.setPointer(null, null); }
    await new Promise(r => setTimeout(r, 60));
  }
})();
return null""")


# The renderer's picture box is where the user sees the sprite; its facing is the mirror drawn.
SPRITE = """
const r = window.__r, box = r.wrapper.getBoundingClientRect();
return {x: r.worldX, y: r.worldY, facing: r.wrapper.style.transform.includes('scaleX(-1)') ? -1 : 1,
        state: window.__b.getState(), action: r.currentAction,
        left: box.left, right: box.right, top: box.top, bottom: box.bottom};
"""


def sprite(app):
    return app.eval(SPRITE)


def stroll(app, x):
    """Sends the sprite walking to x as soon as it is idle (an ambient action may be playing)."""
    wait_for(lambda: app.eval("window.__b.strollTo(%d); return window.__b.getState()" % x) == "walk",
             timeout=20, what=f"walk to {x}")


def overlay_app(launch, profile, standin, settings):
    write_settings(profile, {"language": "en", **settings})
    app = launch(env={"VELKAMO_TEST_SERVICE_BASE": standin.api})
    # The renderers' loader is set once the page has mounted, a moment after the behaviour handle.
    wait_for(lambda: app.eval("return !!window.__velkamoBehavior && !!window.__velkamoSprites"), timeout=20,
             what="behaviour handle and sprite renderers")
    wait_for(lambda: app.eval("return [innerWidth, innerHeight]") == [W, H], timeout=10, what="overlay covering the screen")
    want = {k: v for k, v in settings.items() if k in ("followMouse", "allowRoaming")}
    wait_for(lambda: {k: app.eval(f"return window.__velkamoBehavior.settings().{k}") for k in want} == want,
             timeout=10, what="settings loaded")
    return app


def test_sprite_stands_on_the_ground_line_and_costs_no_layout_writes_while_still(launch, profile, standin, display, tmp_path):
    display.start_wm(compositing=True)
    paint_desktop(display.name, DESKTOP)
    app = overlay_app(launch, profile, standin, {"allowRoaming": False, "followMouse": False})
    start_sprite(app, standin)
    s = sprite(app)
    assert s["y"] == -H / 2 + GROUND_FROM_BOTTOM
    assert s["bottom"] == pytest.approx(H - GROUND_FROM_BOTTOM, abs=0.5)
    assert (s["left"] + s["right"]) / 2 == pytest.approx(W / 2, abs=0.5)
    assert s["state"] in ("idle", "reacting")
    # On the screen: the sample sprite's picture ends on the ground line, centred, with desktop below it.
    ox, oy = app.info()["inner"][:2]
    feet_row = oy + round(s["bottom"])

    def drawn():
        shot = screenshot(display)
        rows = [y for y in range(oy + round(s["top"]), feet_row + 40)
                if any(not close(shot.px(x, y), DESKTOP, 24) for x in range(ox + round(s["left"]), ox + round(s["right"]), 2))]
        return (shot, rows) if rows and rows[-1] > feet_row - 40 else None
    shot, rows = wait_for(drawn, timeout=20, interval=0.5, what="sprite on the screen")
    shot.save_png(tmp_path / "standing.png")
    assert feet_row - 30 < rows[-1] < feet_row, (rows[0], rows[-1], feet_row)
    # Standing, acting or not, it costs no position, facing or layout write: nothing moved.
    writes = app.eval("""
const r = window.__r;
let calls = 0, layout = 0;
const spy = (name) => { const f = r[name]; r[name] = (...a) => { calls++; return f.apply(r, a); }; return () => { r[name] = f; }; };
const undo = [spy('setPositionPx'), spy('setFacing')];
const o = new MutationObserver(list => { for (const m of list) if (m.oldValue !== r.wrapper.getAttribute('style')) layout++; });
o.observe(r.wrapper, {attributes: true, attributeFilter: ['style'], attributeOldValue: true});
await new Promise(res => setTimeout(res, 2000));
o.disconnect();
undo.forEach(u => u());
return {calls, layout}""")
    assert writes == {"calls": 0, "layout": 0}


def test_sprite_walks_and_turns_within_60_px_of_the_sides(launch, profile, standin):
    app = overlay_app(launch, profile, standin, {"allowRoaming": True, "followMouse": False})
    start_sprite(app, standin, stills=True)
    app.eval("""
window.__track = {minX: Infinity, maxX: -Infinity, ys: new Set(), facings: []};
(function watch() {
  const r = window.__r, t = window.__track, box = r.wrapper.getBoundingClientRect();
  t.minX = Math.min(t.minX, (box.left + box.right) / 2); t.maxX = Math.max(t.maxX, (box.left + box.right) / 2);
  t.ys.add(box.bottom);
  const facing = r.wrapper.style.transform.includes('scaleX(-1)') ? -1 : 1;
  if (t.facings[t.facings.length - 1] !== facing) t.facings.push(facing);
  requestAnimationFrame(watch);
})();
return null""")
    # A walk far beyond the right side stops 60 px from it ...
    stroll(app, 100000)
    wait_for(lambda: sprite(app)["state"] != "walk", timeout=15, what="arrival at the right")
    s = sprite(app)
    assert s["x"] == W / 2 - MARGIN
    assert (s["left"] + s["right"]) / 2 == pytest.approx(W - MARGIN, abs=0.5)
    # ... and one beyond the left side turns round and stops 60 px from that one.
    stroll(app, -100000)
    assert sprite(app)["facing"] == -1
    wait_for(lambda: sprite(app)["state"] != "walk", timeout=15, what="arrival at the left")
    s = sprite(app)
    assert s["x"] == -W / 2 + MARGIN
    assert (s["left"] + s["right"]) / 2 == pytest.approx(MARGIN, abs=0.5)
    # A roaming walk of its own (brought forward) stays inside the same range.
    wait_for(lambda: sprite(app)["state"] == "idle", timeout=15, what="idle again")
    # The page notes the walk itself: a short one can begin and end between two of the test's looks.
    app.eval("""window.__walked = false;
(function look() { if (window.__b.getState() === 'walk') window.__walked = true; else requestAnimationFrame(look); })();
window.__b.walkNextAt = performance.now(); return null""")
    wait_for(lambda: app.eval("return window.__walked"), timeout=5, what="roaming walk")
    wait_for(lambda: sprite(app)["state"] != "walk", timeout=15, what="roaming walk ends")
    track = app.eval("const t = window.__track; return {minX: t.minX, maxX: t.maxX, ys: [...t.ys], facings: t.facings}")
    assert track["minX"] == pytest.approx(MARGIN, abs=0.5)
    assert track["maxX"] == pytest.approx(W - MARGIN, abs=0.5)
    assert track["ys"] == [pytest.approx(H - GROUND_FROM_BOTTOM, abs=0.5)]
    assert track["facings"][:2] == [1, -1]


def test_sprite_follows_the_cursor_while_the_setting_is_on(launch, profile, standin, display):
    app = overlay_app(launch, profile, standin, {"allowRoaming": False, "followMouse": True})
    start_sprite(app, standin, stills=True)
    feed_pointer(app)

    def walks_to(client_x):
        """Moves the cursor there; answers the facing while walking and the sprite once it stands under it."""
        display.run("xdotool", "mousemove", str(client_x), "300")
        facing = wait_for(lambda: (s := sprite(app))["state"] == "walk" and s["facing"], timeout=10,
                          what=f"walk toward x={client_x}")

        def stands():
            s = sprite(app)
            return s if s["state"] != "walk" and abs((s["left"] + s["right"]) / 2 - min(client_x, W - MARGIN)) < 0.5 else None
        return facing, wait_for(stands, timeout=15, what=f"sprite under the cursor at x={client_x}")

    facing, s = walks_to(150)
    assert facing == -1 and s["y"] == -H / 2 + GROUND_FROM_BOTTOM
    # Beyond the range it stops 60 px from the side and stays put.
    facing, s = walks_to(W - 1)
    assert facing == 1 and s["y"] == -H / 2 + GROUND_FROM_BOTTOM
    holds_for(lambda: sprite(app)["state"] != "walk", 1.0, what="standing at the side")
    facing, _ = walks_to(430)
    assert facing == -1
    # Within 160 px it does not walk: it looks.
    display.run("xdotool", "mousemove", "560", "450")

    def stays_at_430():
        s = sprite(app)
        return s["state"] != "walk" and abs((s["left"] + s["right"]) / 2 - 430) <= 0.5
    wait_for(lambda: sprite(app)["action"] == "look_side", timeout=10, what="a look toward the cursor")
    holds_for(stays_at_430, 1.5, what="the sprite staying at x=430")

    # Turned off through the overlay's own settings path, the cursor no longer draws it.
    app.invoke("plugin:event|emit_to", {"target": "main", "event": "settingWindowToPetOverlay", "payload": {
        "message": "setting-changed", "dispatchType": "Switch follow mouse", "value": False}})
    wait_for(lambda: app.eval("return window.__velkamoBehavior.settings().followMouse") is False, what="setting off")
    display.run("xdotool", "mousemove", "100", "300")
    holds_for(stays_at_430, 2.0, what="the sprite staying at x=430")


# Logs, in the order they happen, what the controller's step clock waits on ("nothing"
# when no element shows a clip), why a wait on the clip ended without a frame, each step
# with the source it came from, its time stamp and the sprite's x after it, each move
# drawn, and every new frame of each element that shows the clip (`current`: it was the
# playing clip then); the watch follows the clip from element to element. It starts with
# what the clock waits on already.
WALK_LOG = """
const r = window.__r, sc = window.__b.stepClock, log = window.__walkLog = [];
const at = () => performance.now();
const waitingOn = () => sc.source === 'animation' && !r.clipVideo ? 'nothing' : sc.source;
let waiting = waitingOn(), from = null;
const schedule = sc.schedule.bind(sc);
// A wait is stamped with the time before it was made: its stall timer starts after that.
sc.schedule = () => { const t = at(); schedule(); waiting = waitingOn(); log.push([t, 'wait', waiting, null]); };
const step = sc.step;
sc.step = (t) => { from = waiting; step(t); log.push([at(), 'step', from, [t, r.worldX]]); };
const onClipStop = sc.onClipStop;
sc.onClipStop = (why) => { log.push([at(), 'stop', why, null]); onClipStop(why); };
let last = r.wrapper.style.left + ',' + r.wrapper.style.top;
new MutationObserver(() => {
  const now = r.wrapper.style.left + ',' + r.wrapper.style.top;
  if (now === last) return;
  last = now;
  log.push([at(), 'move', from, null]);
}).observe(r.wrapper, {attributes: true, attributeFilter: ['style']});
const watched = new Set();
const watch = () => {
  const v = r.clipVideo;
  if (!v || watched.has(v)) return;
  watched.add(v);
  (function next() {
    v.requestVideoFrameCallback(() => {
      log.push([at(), 'frame', v === r.clipVideo, null]);
      if (v === r.clipVideo) next(); else watched.delete(v);
    });
  })();
};
r.onClipChange(watch);
watch();
// The wait made before holds the clock's own callbacks: made again, it ends through the log's.
sc.stop();
sc.start();
log.unshift([at(), 'start', waiting, null]);
return null"""


def waits_off_the_clip_without_cause(events):
    """The waits on animation frames while a clip played and brought its frames: the
    controller may leave the clip only when no element shows one, or once a wait on it
    stalled (and then that wait began 200 ms before: timers do not run early), until the
    clip brings a new frame again (a stall can come before the log starts)."""
    faults, stalled, wait_on_clip = [], False, None
    for t, kind, what, _ in events:
        if kind == "start":
            stalled = what == "animation"
        elif kind == "wait":
            if what == "animation" and not stalled:
                faults.append(round(t))
            wait_on_clip = t if what == "clip" else None
        elif kind == "stop" and what == "stalled":
            if wait_on_clip is None or t - wait_on_clip < 199:
                faults.append((round(t), "stalled too soon", wait_on_clip and round(wait_on_clip)))
            stalled = True
        elif kind == "frame" and what:
            stalled = False
    return faults


def steps_of_the_wrong_length(events, arrival_x):
    """The steps of a walk whose length is not 90 px/s times the time since the step
    before (at most 0.1 s): whatever clock the steps come from, the sprite keeps its speed."""
    steps = [v for _, kind, _, v in events if kind == "step"]
    wrong = []
    for (t0, x0), (t1, x1) in zip(steps, steps[1:]):
        if x1 == x0 or x1 == arrival_x:
            continue
        want = 90 * min((t1 - t0) / 1000, 0.1)
        if abs(abs(x1 - x0) - want) > 0.01:
            wrong.append((round(t1), round(abs(x1 - x0), 2), round(want, 2)))
    return wrong


def test_a_walking_sprite_moves_with_its_clip_frames_not_on_every_animation_frame(launch, profile, standin):
    """A walk's moves are drawn with the clip's new frames: no more position writes a
    second than the clip brings frames, and still the same speed and the same arrival
    at the side. The sample clips are 15 fps; WebKit presents one frame more at each
    wrap of a looping clip, and the walk clip is four frames long. A busy machine's
    media pipeline can hold the clip's frames back: the controller then steps on
    animation frames until the clip brings one again, and only then."""
    app = overlay_app(launch, profile, standin, {"allowRoaming": False, "followMouse": False})
    start_sprite(app, standin)
    wait_for(lambda: app.eval("return !!window.__r.clipVideo"), timeout=20, what="the clip playing")
    app.eval(WALK_LOG)
    x0 = sprite(app)["x"]
    t0 = time.monotonic()
    stroll(app, 100000)
    wait_for(lambda: sprite(app)["state"] != "walk", timeout=15, what="arrival at the right")
    took = time.monotonic() - t0
    s = sprite(app)
    assert s["x"] == W / 2 - MARGIN
    assert (s["left"] + s["right"]) / 2 == pytest.approx(W - MARGIN, abs=0.5)
    assert took > (W / 2 - MARGIN - x0) / 90 - 0.5, took

    events = app.eval("return window.__walkLog")
    moves = [(t, src) for t, kind, src, _ in events if kind == "move"]
    assert len(moves) > 20, moves
    first, last = moves[0][0], moves[-1][0]
    span = (last - first) / 1000
    frames = [t for t, kind, current, _ in events if kind == "frame" and current and first <= t <= last]
    on_clip = [t for t, src in moves if src == "clip"]
    stalls = sum(1 for _, kind, why, _ in events if kind == "stop" and why == "stalled")
    summary = dict(moves=len(moves), on_clip=len(on_clip), clip_frames=len(frames), span_s=round(span, 2),
                   stalls=stalls)
    assert on_clip, summary
    # Each step on the clip is one new frame of it (give or take one at either end of the span).
    assert len(on_clip) <= len(frames) + 2, summary
    assert (len(frames) - 1) / span < 19.5, summary
    faults = waits_off_the_clip_without_cause(events)
    assert not faults, (faults, summary)
    wrong = steps_of_the_wrong_length(events, s["x"])
    assert not wrong, (wrong, summary)
