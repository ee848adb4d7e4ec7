"""The sprite's behaviour in the real overlay window: it stands on the ground
line, walks and turns within 60 px of the sides, and follows the real cursor
(moved through the X server's test extension) when the setting is on."""
from __future__ import annotations

import json
import time

import pytest

from harness import Display, wait_for
from test_pages_frame import write_settings

W, H = 800, 600
MARGIN = 60
GROUND_FROM_BOTTOM = 100


@pytest.fixture
def display():
    d = Display(W, H)
    yield d
    d.close()


# A plain renderer on the renderer interface: a box whose bottom centre is the feet.
RENDERER = """
class BoxRenderer {
  constructor(host, actions) {
    this.el = document.createElement('div');
    this.el.dataset.sprite = 'box';
    Object.assign(this.el.style, {position: 'absolute', width: '120px', height: '160px', background: '#c84',
                                  transform: 'translate(-50%, -100%) scaleX(1)'});
    host.append(this.el);
    this.actions = new Set(actions);
    this.worldX = 0; this.worldY = 0; this.facing = 1; this.current = null;
    this.layout();
  }
  get screenBoundsPx() { return {halfW: innerWidth / 2, halfH: innerHeight / 2}; }
  play(name) { if (name !== this.current) { this.current = name; this.el.dataset.action = name; } }
  hasAction(name) { return this.actions.has(name); }
  setFacing(d) { this.facing = d >= 0 ? 1 : -1; this.layout(); }
  setPositionPx(x, y) { this.worldX = x; this.worldY = y; this.layout(); }
  getScreenRect() {
    const r = this.el.getBoundingClientRect();
    return {x: r.x, y: r.y, width: r.width, height: r.height, centerX: r.x + r.width / 2, topY: r.y};
  }
  layout() {
    const {halfW, halfH} = this.screenBoundsPx;
    Object.assign(this.el.style, {left: `${halfW + this.worldX}px`, top: `${halfH - this.worldY}px`,
                                  transform: `translate(-50%, -100%) scaleX(${this.facing})`});
  }
}
"""

ACTIONS = ["idle", "walk", "sleep", "sit", "yawn", "stretch", "look_around", "tail_wag", "sniff", "groom",
           "surprised", "wave", "look_up", "look_down", "look_side"]


def manifest():
    return {"version": 2, "assetType": "video_sprite", "defaultAction": "idle", "subjectKind": "pet",
            "actions": {a: {"alpha": f"https://media.velkamo.test/{a}.webm", "durationMs": 2000, "triggers": []}
                        for a in ACTIONS}}


def start_sprite(app):
    """Puts a renderer in the overlay and a behaviour controller on it, with the page's settings."""
    app.eval(RENDERER + """
const host = document.createElement('div');
host.id = 'sprite-host';
Object.assign(host.style, {position: 'fixed', inset: '0', pointerEvents: 'none'});
document.body.append(host);
const m = %s;
const r = new BoxRenderer(host, Object.keys(m.actions));
const b = window.__velkamoBehavior.create(r, m);
b.start();
window.__r = r; window.__b = b;
return null""" % json.dumps(manifest()))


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


SPRITE = """
const r = window.__r, el = r.el, box = el.getBoundingClientRect();
return {x: r.worldX, y: r.worldY, facing: r.facing, state: window.__b.getState(), action: r.current,
        left: box.left, right: box.right, bottom: box.bottom, innerW: innerWidth, innerH: innerHeight};
"""


def sprite(app):
    return app.eval(SPRITE)


def stroll(app, x):
    """Sends the sprite walking to x as soon as it is idle (an ambient action may be playing)."""
    wait_for(lambda: app.eval("window.__b.strollTo(%d); return window.__b.getState()" % x) == "walk",
             timeout=20, what=f"walk to {x}")


def overlay_app(launch, profile, settings):
    write_settings(profile, {"language": "en", **settings})
    app = launch()
    wait_for(lambda: app.eval("return !!window.__velkamoBehavior"), timeout=20, what="behaviour handle")
    wait_for(lambda: app.eval("return [innerWidth, innerHeight]") == [W, H], timeout=10, what="overlay covering the screen")
    want = {k: v for k, v in settings.items() if k in ("followMouse", "allowRoaming")}
    wait_for(lambda: {k: app.eval(f"return window.__velkamoBehavior.settings().{k}") for k in want} == want,
             timeout=10, what="settings loaded")
    return app


def test_sprite_stands_on_the_ground_line_and_costs_no_style_writes_while_still(launch, profile):
    app = overlay_app(launch, profile, {"allowRoaming": False, "followMouse": False})
    start_sprite(app)
    s = sprite(app)
    assert s["y"] == -H / 2 + GROUND_FROM_BOTTOM
    assert s["bottom"] == pytest.approx(H - GROUND_FROM_BOTTOM, abs=0.5)
    assert (s["left"] + s["right"]) / 2 == pytest.approx(W / 2, abs=0.5)
    assert s["state"] in ("idle", "reacting")
    # Standing, acting or not, it writes no style: nothing moved.
    writes = app.eval("""
let n = 0;
const o = new MutationObserver(list => { n += list.length; });
o.observe(window.__r.el, {attributes: true, attributeFilter: ['style']});
await new Promise(r => setTimeout(r, 2000));
o.disconnect();
return n""")
    assert writes == 0


def test_sprite_walks_and_turns_within_60_px_of_the_sides(launch, profile):
    app = overlay_app(launch, profile, {"allowRoaming": True, "followMouse": False})
    start_sprite(app)
    app.eval("""
window.__track = {minX: Infinity, maxX: -Infinity, ys: new Set(), facings: []};
(function watch() {
  const r = window.__r, t = window.__track, box = r.el.getBoundingClientRect();
  t.minX = Math.min(t.minX, (box.left + box.right) / 2); t.maxX = Math.max(t.maxX, (box.left + box.right) / 2);
  t.ys.add(box.bottom);
  if (t.facings[t.facings.length - 1] !== r.facing) t.facings.push(r.facing);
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
    app.eval("window.__b.walkNextAt = performance.now(); return null")
    wait_for(lambda: sprite(app)["state"] == "walk", timeout=5, what="roaming walk")
    wait_for(lambda: sprite(app)["state"] != "walk", timeout=15, what="roaming walk ends")
    track = app.eval("const t = window.__track; return {minX: t.minX, maxX: t.maxX, ys: [...t.ys], facings: t.facings}")
    assert track["minX"] == pytest.approx(MARGIN, abs=0.5)
    assert track["maxX"] == pytest.approx(W - MARGIN, abs=0.5)
    assert track["ys"] == [pytest.approx(H - GROUND_FROM_BOTTOM, abs=0.5)]
    assert track["facings"][:2] == [1, -1]


def test_sprite_follows_the_cursor_while_the_setting_is_on(launch, profile, display):
    app = overlay_app(launch, profile, {"allowRoaming": False, "followMouse": True})
    start_sprite(app)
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
    states = set()
    for _ in range(10):
        states.add(sprite(app)["state"])
        time.sleep(0.1)
    assert "walk" not in states
    facing, _ = walks_to(430)
    assert facing == -1
    # Within 160 px it does not walk: it looks.
    display.run("xdotool", "mousemove", "560", "450")
    time.sleep(1.5)
    s = sprite(app)
    assert (s["left"] + s["right"]) / 2 == pytest.approx(430, abs=0.5)
    assert s["action"] == "look_side"

    # Turned off through the overlay's own settings path, the cursor no longer draws it.
    app.invoke("plugin:event|emit_to", {"target": "main", "event": "settingWindowToPetOverlay", "payload": {
        "message": "setting-changed", "dispatchType": "Switch follow mouse", "value": False}})
    wait_for(lambda: app.eval("return window.__velkamoBehavior.settings().followMouse") is False, what="setting off")
    display.run("xdotool", "mousemove", "100", "300")
    time.sleep(2.0)
    s = sprite(app)
    assert (s["left"] + s["right"]) / 2 == pytest.approx(430, abs=0.5)
    assert s["state"] != "walk"
