"""Sprites drawn on the desktop by the real program: the video sprite (its WebM clip
with alpha, and the stacked-alpha clip through the WebGL compositor), its switches and mirroring, the GLB pet, sounds, media failures
and memory over repeated loads. A compositing window manager paints a desktop of
one known colour, so what the user would see can be read from root-window screenshots."""
from __future__ import annotations

import json
import time

import pytest

from desktop import Shot, children, close, paint_desktop, screenshot, uss_kib, web_process
from harness import scaled, wait_for
from standin import MEDIA, StandIn

DESKTOP = (40, 90, 160)  # a blue no part of the sprite uses
W, H = 1280, 800


@pytest.fixture
def standin():
    s = StandIn()
    yield s
    s.stop()


@pytest.fixture
def desktop(display):
    display.start_wm(compositing=True)
    paint_desktop(display.name, DESKTOP)
    return display


@pytest.fixture
def overlay(desktop, standin, launch):
    app = launch(env={"VELKAMO_TEST_SERVICE_BASE": standin.api})
    wait_for(lambda: app.eval("return !!window.__velkamoSprites"), timeout=20, what="sprite renderers")
    # The overlay covers the monitor once the window manager has placed it.
    wait_for(lambda: app.info()["inner"][2:] == [W, H], timeout=10, what="overlay size")
    return app


MOUNT = """
const S = await window.__velkamoSprites();
let host = document.getElementById('sprite-host');
if (!host) {
  host = document.createElement('div');
  host.id = 'sprite-host';
  Object.assign(host.style, {position: 'fixed', inset: '0', pointerEvents: 'none'});
  document.body.append(host);
}
"""


def load_video_sprite(app, manifest, user_scale=1.0, path="default"):
    """Mounts a video sprite; path "stacked" forces the stacked-alpha compositor (the macOS path),
    "mp4-only" gives it a manifest whose actions have only their stacked-alpha clips."""
    if path == "mp4-only":
        manifest = {**manifest, "actions": {k: {f: v for f, v in a.items() if f != "alpha"}
                                            for k, a in manifest["actions"].items()}}
    return app.eval(MOUNT + """
const media = %s === 'stacked' ? {...S.defaultSpriteMedia, stackedAlpha: true} : undefined;
const rt = new S.SpriteRuntime(host, {userScale: %s}, media);
window.__rt = rt;
rt.setPositionPx(0, -innerHeight / 2 + 100);
await rt.load(S.parseSpriteManifest(%s));
return {glReady: rt.glReady, stacked: S.USE_STACKED_ALPHA, rect: rt.getScreenRect(), current: rt.currentAction};
""" % (json.dumps(path), json.dumps(user_scale), json.dumps(manifest)), timeout=60)


def wait_playing(app):
    """Until the visible clip has played a while (its frames reach the canvas)."""
    wait_for(lambda: app.eval("""
const v = window.__rt.activeVideo;
return !!v.src && !v.paused && v.currentTime > 0.3 && v.readyState >= 2;"""), timeout=20, what="clip playing")


def settled_screenshot(display, box, timeout=10.0) -> Shot:
    """A screenshot once the box has stopped changing (the screen follows the page with some delay)."""
    x0, y0, w, h = box
    crop = lambda s: [s.px(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]  # noqa: E731
    prev = screenshot(display)
    deadline = time.monotonic() + scaled(timeout)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        shot = screenshot(display)
        if crop(shot) == crop(prev):
            return shot
        prev = shot
    return prev


def showing_sprite(display, box, timeout=10.0) -> Shot:
    """A screenshot once it shows the sprite on the desktop in the box (the screen follows the page with some
    delay); failing that, why the last one does not."""
    def attempt():
        shot = screenshot(display)
        try:
            assert_on_desktop(shot, box)
        except AssertionError:
            return None
        return shot
    try:
        return wait_for(attempt, timeout=timeout, interval=0.3, what="the sprite on the screen")
    except TimeoutError:
        shot = screenshot(display)
        assert_on_desktop(shot, box)
        return shot


def screen_rect(app, rect):
    ox, oy = app.info()["inner"][:2]
    return (round(ox + rect["x"]), round(oy + rect["y"]), round(rect["width"]), round(rect["height"]))


def sprite_mask(shot: Shot, box, tol=24):
    x0, y0, w, h = box
    return [[not close(shot.px(x, y), DESKTOP, tol) for x in range(x0, x0 + w)] for y in range(y0, y0 + h)]


def assert_on_desktop(shot: Shot, box, margin=40):
    """Opaque sprite pixels inside the box, the desktop untouched around it, no black or white box."""
    x0, y0, w, h = box
    inside = [shot.px(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)]
    sprite = [p for p in inside if not close(p, DESKTOP, 24)]
    assert len(sprite) > 0.15 * len(inside), f"only {len(sprite)} of {len(inside)} pixels show the sprite"
    cream = [p for p in sprite if close(p, (255, 226, 176), 30)]
    assert len(cream) > 0.05 * len(inside), "the body's opaque colour is missing"
    # The clip's own transparent corners show the desktop, not a box.
    for cx, cy in ((x0 + 3, y0 + 3), (x0 + w - 4, y0 + 3)):
        assert close(shot.px(cx, cy), DESKTOP, 10), (cx, cy, shot.px(cx, cy))
    blackish = [p for p in inside if max(p) < 30]
    whitish = [p for p in inside if min(p) > 245]
    assert len(blackish) < 0.05 * len(inside) and len(whitish) < 0.05 * len(inside), (len(blackish), len(whitish))
    ring = [(x, y) for x in range(x0 - margin, x0 + w + margin, 3) for y in (y0 - margin, y0 - 4, y0 + h + 4)
            if 0 <= x < shot.width and 0 <= y < shot.height]
    ring += [(x, y) for y in range(y0 - margin, y0 + h + 4, 3) for x in (x0 - margin, x0 - 4, x0 + w + 3, x0 + w + margin)
             if 0 <= x < shot.width and 0 <= y < shot.height]
    changed = [(x, y, shot.px(x, y)) for x, y in ring if not close(shot.px(x, y), DESKTOP, 6)]
    assert not changed, changed[:5]


@pytest.mark.parametrize("path", ["default", "stacked", "mp4-only"])
def test_video_sprite_shows_on_the_desktop_switches_and_mirrors(overlay, standin, tmp_path, path):
    app = overlay
    assert app.eval("return !!document.createElement('canvas').getContext('webgl')") is True
    manifest = standin.get("/api/sprite/mochi/manifest")
    first = next(iter(manifest["actions"]))
    info = load_video_sprite(app, manifest, path=path)
    # Linux plays the WebM clip with alpha itself; the stacked-alpha clip (also of an
    # action that has no WebM) goes through the compositor, whose shaders compile here too.
    assert info["stacked"] is False
    assert info["glReady"] is (path != "default")
    assert info["current"] == manifest["defaultAction"] == first
    rect = info["rect"]
    assert rect["width"] == pytest.approx(260) and rect["height"] == pytest.approx(260)
    assert rect["y"] + rect["height"] == pytest.approx(H - 100)
    wait_playing(app)
    if path != "default":
        assert app.eval("const c = document.querySelector('#sprite-host canvas');"
                        "return [c.width, c.height, c.style.opacity]") == [192, 192, "1"]
    else:
        assert app.eval("const v = window.__rt.activeVideo; return [v.videoWidth, v.videoHeight, v.style.opacity,"
                        "v.src.startsWith('blob:'), document.querySelectorAll('#sprite-host canvas').length]") \
            == [192, 192, "1", True, 0]
    box = screen_rect(app, rect)
    shot = showing_sprite(app.display, box)
    shot.save_png(tmp_path / "idle.png")

    # A switch changes the picture; the box stays on the feet.
    app.eval("window.__rt.play('sleep'); return null;")
    sleep_s = manifest["actions"]["sleep"]["durationMs"] / 1000
    wait_for(lambda: app.eval("const v = window.__rt.activeVideo;"
                              f"return Math.abs(v.duration - {sleep_s}) < 0.1 && !v.paused && v.currentTime > 0.3"),
             timeout=20, what="sleep playing")
    app.eval("window.__rt.pausePlayback(); return null;")
    asleep = settled_screenshot(app.display, box)
    asleep.save_png(tmp_path / "sleep.png")
    assert_on_desktop(asleep, box)
    before, after = sprite_mask(shot, box), sprite_mask(asleep, box)
    differ = sum(a != b for ra, rb in zip(before, after) for a, b in zip(ra, rb))
    assert differ > 0.03 * box[2] * box[3], differ

    # Facing left mirrors the picture about the box's vertical centre line.
    app.eval("window.__rt.setFacing(-1); return null;")
    mirrored = settled_screenshot(app.display, box)
    mirrored.save_png(tmp_path / "mirrored.png")
    left = sprite_mask(mirrored, box)
    flipped = [list(reversed(row)) for row in after]
    mismatch = 0
    for y, row in enumerate(left):
        for x, v in enumerate(row):
            near = flipped[y][max(0, x - 1):x + 2]
            if v not in near:
                mismatch += 1
    shape = sum(v for row in after for v in row)
    assert mismatch < 0.03 * shape, (mismatch, shape)
    unmirrored = sum(a != b for ra, rb in zip(left, after) for a, b in zip(ra, rb))
    assert unmirrored > 0.05 * shape, "the sprite is not symmetric, so mirroring must change it"


def test_glb_pet_draws_with_a_transparent_background(overlay, standin, tmp_path):
    app = overlay
    pet = standin.get("/api/pet/pip/manifest")
    rect = app.eval(MOUNT + """
const r = new S.PetRenderer(host, {});
window.__pet = r;
r.setPositionPx(0, -innerHeight / 2 + 100);
await r.load(%s);
return r.getScreenRect();
""" % json.dumps(pet), timeout=60)
    assert rect and rect["width"] > 20 and rect["height"] > 20
    assert rect["y"] + rect["height"] == pytest.approx(H - 100, abs=1)
    box = screen_rect(app, rect)
    drawn = lambda s: sum(v for row in sprite_mask(s, box) for v in row)  # noqa: E731
    shot = wait_for(lambda: (lambda s: s if drawn(s) > 0.3 * box[2] * box[3] else None)(screenshot(app.display)),
                    timeout=20, interval=0.5, what="pet on screen")
    shot.save_png(tmp_path / "pet.png")
    # The canvas covers the whole window; everywhere away from the model the desktop shows through.
    ox, oy, ww, wh = app.info()["inner"]
    x0, y0, w, h = box
    # Signed out, the page shows its sign-in pill (with its shadow) beside the test's own pet.
    pill = app.eval("const p = document.querySelector('[data-testid=sign-in-pill]');"
                    "if (!p) return null; const r = p.getBoundingClientRect();"
                    "return [r.left - 4, r.top - 4, r.right + 8, r.bottom + 8];")

    def on_pill(x, y):
        return pill is not None and pill[0] <= x - ox <= pill[2] and pill[1] <= y - oy <= pill[3]
    far = [(x, y) for x in range(ox + 5, ox + ww - 5, 37) for y in range(oy + 5, oy + wh - 5, 37)
           if not (x0 - 30 <= x <= x0 + w + 30 and y0 - 30 <= y <= y0 + h + 30) and not on_pill(x, y)]
    changed = [(x, y, shot.px(x, y)) for x, y in far if not close(shot.px(x, y), DESKTOP, 6)]
    assert not changed, changed[:5]
    assert app.eval("return window.__pet.availableActions") == ["idle", "walk", "jump"]
    app.eval("window.__pet.dispose(); return null;")
    assert app.eval("return document.querySelectorAll('#sprite-host canvas').length") == 0


def test_sounds_use_the_remote_url_and_fail_quietly_without_a_device(overlay, standin):
    app = overlay
    manifest = standin.get("/api/sprite/mochi/manifest")
    app.eval("""
const S = await window.__velkamoSprites();
window.__sfx = S.createSfxPlayer();
window.__sfx.configure(%s);
window.__sfx.setVolume(0.6);
window.__sfx.onAction('walk');
return null;
""" % json.dumps(manifest))
    # The sound comes from the service's own URL, not from the media cache.
    wait_for(lambda: any(r["url"] == "/media/mochi/sfx/walk.mp3" for r in standin.requests("/media/mochi/sfx/")),
             timeout=20, what="sound request")
    # No sound card here: playing, changing the level and stopping all go on quietly.
    state = app.eval("""
const p = window.__sfx;
p.setVolume(1);
p.onAction('sleep');
p.setVolume(NaN);
p.onAction('jump');
p.dispose();
return document.querySelectorAll('audio').length;
""")
    assert state == 0
    assert not any(r["url"].endswith("jump.mp3") for r in standin.requests("/media/mochi/sfx/"))
    assert "Unhandled" not in app.stdout() + app.stderr()


def cache_files(profile):
    d = profile.app_config_dir / "sprite-cache"
    return sorted(p.name for p in d.iterdir()) if d.exists() else []


@pytest.mark.parametrize("mode", ["cut_body", "reset", "empty_body"])
def test_a_broken_first_clip_fails_the_load_and_leaves_no_file(overlay, standin, profile, mode):
    app = overlay
    manifest = standin.get("/api/sprite/mochi/manifest")
    assert standin.fail("/media/mochi/idle.webm", mode, times=1)[0] == 200
    err = app.eval(MOUNT + """
const rt = new S.SpriteRuntime(host, {});
let seen = null;
try { await rt.load(S.parseSpriteManifest(%s)); return 'loaded'; }
catch (e) { seen = String(e && e.message || e); }
finally { rt.dispose(); }
return seen;
""" % json.dumps(manifest), timeout=60)
    assert err != "loaded"
    if mode == "empty_body":
        assert err == "asset download returned empty body"
    assert not [n for n in cache_files(profile) if n.endswith("_idle.webm")]
    assert not [n for n in cache_files(profile) if n.startswith(".") or ".tmp" in n]
    # The next try downloads again and works.
    info = load_video_sprite(app, manifest)
    assert info["current"] == "idle"
    assert [n for n in cache_files(profile) if n.endswith("_idle.webm")]


def test_a_slow_body_still_loads_whole(overlay, standin, profile):
    app = overlay
    manifest = standin.get("/api/sprite/mochi/manifest")
    assert standin.fail("/media/mochi/idle.webm", "slow_body", delayMs=1500, times=1)[0] == 200
    t0 = time.monotonic()
    info = load_video_sprite(app, manifest)
    assert time.monotonic() - t0 >= 1.4
    assert info["current"] == "idle"
    cached = next(p for p in (profile.app_config_dir / "sprite-cache").iterdir() if p.name.endswith("_idle.webm"))
    assert cached.read_bytes() == (MEDIA / "mochi" / "idle.webm").read_bytes()


def test_loading_and_disposing_twenty_times_keeps_memory_bounded(overlay, standin):
    app = overlay
    manifest = standin.get("/api/sprite/mochi/manifest")
    cycle = MOUNT + """
const used = [];
let kept = 0;
// The stacked-alpha path: besides the clips it holds a WebGL context a load must give back.
const media = {...S.defaultSpriteMedia, stackedAlpha: true};
for (let i = 0; i < %d; i++) {
  const rt = new S.SpriteRuntime(host, {}, media);
  await rt.load(S.parseSpriteManifest(%s));
  rt.play('walk');
  await new Promise(r => setTimeout(r, 400));
  used.push(...rt.videos.map(v => v.src).filter(s => s.startsWith('blob:')));
  const gl = rt.compositor.gl;
  rt.dispose();
  if (!gl.isContextLost()) kept++;
}
await new Promise(r => setTimeout(r, 300));
const alive = [];
for (const u of used) { try { await fetch(u); alive.push(u); } catch (e) {} }
return {used: used.length, alive: alive.length, kept, canvases: document.querySelectorAll('canvas').length,
        videos: document.querySelectorAll('video').length};
"""
    web = wait_for(lambda: web_process(app.proc.pid), timeout=10, what="web process")
    sizes = []
    for rounds in (5, 10, 10, 10):
        r = app.eval(cycle % (rounds, json.dumps(manifest)), timeout=300)
        # Every clip URL revoked, every WebGL context released.
        assert r["used"] >= rounds and r["alive"] == 0 and r["kept"] == 0, r
        assert r["canvases"] == 0 and r["videos"] == 0, r
        # Let the page's garbage collector run: allocations it has to make room for.
        app.eval("for (let i = 0; i < 40; i++) { new ArrayBuffer(8 << 20); await new Promise(r => setTimeout(r, 25)); } return null;")
        # Media pipelines are torn down on their own threads, later on a busy machine: the
        # lowest of a few readings is what the page still holds.
        readings = []
        for _ in range(4):
            time.sleep(1.5)
            readings.append(uss_kib(web))
        sizes.append(min(readings))
    print("web process private memory after 5, 15, 25 and 35 loads (KiB):", sizes)
    # The first loads fill the page's caches; the garbage collector makes the rest noisy
    # (tens of MiB either way). A kept clip pipeline and WebGL context would cost several
    # MiB a load, over 100 MiB for the last twenty.
    assert sizes[3] - sizes[1] < 100 * 1024, f"twenty more loads kept {sizes[3] - sizes[1]} KiB ({sizes})"
    assert web in children(app.proc.pid)
