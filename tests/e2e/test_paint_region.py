"""The overlay presents only where its page draws: the page declares a paint
region and the window repaints nothing outside it, while a sprite that moves
or a box the page adds still reaches the screen and leaves no trace behind.
Read from root-window screenshots over a desktop of one known colour."""
from __future__ import annotations

import json
import time

from desktop import close, screenshot
from harness import wait_for
from test_sprite import (DESKTOP, assert_on_desktop, desktop, load_video_sprite, overlay,  # noqa: F401
                         screen_rect, settled_screenshot, standin, wait_playing)

RED = (220, 30, 30)

ADD_BOX = """
const box = document.createElement('div');
box.id = %s;
Object.assign(box.style, {position: 'fixed', left: '%dpx', top: '%dpx', width: '120px', height: '60px',
  background: 'rgb(220, 30, 30)', pointerEvents: 'none'});
document.body.append(box);
return null;"""


def shows_red(display, x, y, w=120, h=60):
    """True when the middle of the box reads red on screen."""
    shot = screenshot(display)
    return all(close(shot.px(x + dx, y + dy), RED, 30) for dx in (10, w // 2, w - 10) for dy in (10, h // 2, h - 10))


def shows_desktop(display, x, y, w=120, h=60):
    shot = screenshot(display)
    return all(close(shot.px(x + dx, y + dy), DESKTOP, 10) for dx in (10, w // 2, w - 10) for dy in (10, h // 2, h - 10))


def test_a_moving_sprite_and_new_boxes_reach_the_screen_and_leave_no_trace(overlay, standin, tmp_path):
    app = overlay
    manifest = standin.get("/api/sprite/mochi/manifest")
    info = load_video_sprite(app, manifest)
    wait_playing(app)
    box = screen_rect(app, info["rect"])
    shot = settled_screenshot(app.display, box)
    shot.save_png(tmp_path / "before.png")
    assert_on_desktop(shot, box)

    # Far to the left, while the clip plays (the right holds the page's own
    # sign-in pill): the sprite shows there, and where it stood shows the
    # desktop again once its old place is given up.
    rect = app.eval("window.__rt.setPositionPx(-400, -innerHeight / 2 + 100); return window.__rt.getScreenRect();")
    moved = screen_rect(app, rect)
    assert box[0] - moved[0] == 400
    wait_for(lambda: all(close(screenshot(app.display).px(box[0] + dx, box[1] + box[3] // 2), DESKTOP, 10)
                         for dx in range(0, box[2], 8)), timeout=10, what="the old place cleared")
    time.sleep(2)  # past the time an old place is still presented
    after = settled_screenshot(app.display, moved)
    after.save_png(tmp_path / "after.png")
    assert_on_desktop(after, moved)
    x0, y0, w, h = box
    trail = [(x, y) for y in range(y0, y0 + h, 4) for x in range(x0, x0 + w, 4)
             if not close(after.px(x, y), DESKTOP, 10)]
    assert not trail, trail[:5]

    # A box the page adds is measured and shown, and stays shown while the clip
    # plays on (each new clip frame is composited where the clip changed, and
    # the window repaints the whole region with it); removed, it goes. Far from
    # the sprite, just above it (in the same region), and where the window
    # repaints the mirror of the sprite's region.
    view_h = app.eval("return innerHeight;")
    ox, oy = app.info()["inner"][:2]
    mx, my, mw, mh = moved
    places = {"far": (60, 60), "above": (mx - ox + 70, my - oy - 70), "mirror": (mx - ox + 70, view_h - (my - oy) - mh + 100)}
    for name, (x, y) in places.items():
        app.eval(ADD_BOX % (json.dumps(name), x, y))
        wait_for(lambda: shows_red(app.display, ox + x, oy + y), timeout=10, what=f"the {name} box on screen")
        for _ in range(8):
            time.sleep(0.2)
            assert shows_red(app.display, ox + x, oy + y), f"the {name} box went while the clip played"
        app.eval(f"document.getElementById({json.dumps(name)}).remove(); return null;")
        wait_for(lambda: shows_desktop(app.display, ox + x, oy + y), timeout=10, what=f"the removed {name} box gone")
    assert app.eval("const v = window.__rt.activeVideo; return !v.paused;")


MOUNT_PET = """
const S = await window.__velkamoSprites();
const host = document.createElement('div');
Object.assign(host.style, {position: 'fixed', inset: '0', pointerEvents: 'none'});
document.querySelector('[data-page=overlay]').append(host);
const r = new S.PetRenderer(host, {});
window.__pet = r;
r.setPositionPx(%d, -innerHeight / 2 + 100);
await r.load(%s);
return r.getScreenRect();"""


def pet_shown(display, box, share=0.2):
    x0, y0, w, h = box
    shot = screenshot(display)
    drawn = sum(not close(shot.px(x, y), DESKTOP, 24) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2))
    return drawn > share * (w // 2) * (h // 2)


def test_a_glb_pet_is_presented_only_around_itself_and_leaves_no_trace(overlay, standin, tmp_path):
    app = overlay
    pet = standin.get("/api/pet/pip/manifest")
    rect = app.eval(MOUNT_PET % (-200, json.dumps(pet)), timeout=60)
    box = screen_rect(app, rect)
    wait_for(lambda: pet_shown(app.display, box), timeout=20, what="the pet on screen")
    time.sleep(3)  # the region starts as the whole window and narrows once the window has been repainted whole

    # Its canvas covers the whole window. Painted red all over, it shows red
    # only around the pet: the window presents only the pet's part of it.
    x0, y0, w, h = box
    near = (x0 + w // 2, y0 - 10)
    far = [(60, 60), (60, y0 + h // 2), (x0 + w + 300, y0 + h // 2)]
    app.eval("window.__pet.renderer.setClearColor(0xdc1e1e, 1); return null;")
    wait_for(lambda: close(screenshot(app.display).px(*near), RED, 30), timeout=10, what="red around the pet")
    for _ in range(5):
        shot = screenshot(app.display)
        assert all(close(shot.px(x, y), DESKTOP, 10) for x, y in far), [shot.px(x, y) for x, y in far]
        time.sleep(0.3)
    shot.save_png(tmp_path / "red.png")
    app.eval("window.__pet.renderer.setClearColor(0x000000, 0); return null;")
    wait_for(lambda: close(screenshot(app.display).px(*near), DESKTOP, 10), timeout=10, what="the red cleared")

    # Moved far while its clip plays: it shows where it is, and its old place
    # shows the desktop again.
    rect = app.eval("window.__pet.setPositionPx(200, -innerHeight / 2 + 100); return window.__pet.getScreenRect();")
    moved = screen_rect(app, rect)
    assert moved[0] - box[0] == 400
    wait_for(lambda: pet_shown(app.display, moved), timeout=20, what="the pet in its new place")
    wait_for(lambda: not pet_shown(app.display, box, share=0), timeout=10, what="the old place cleared")
    time.sleep(2)  # past the time an old place is still presented
    after = screenshot(app.display)
    after.save_png(tmp_path / "after.png")
    trail = [(x, y) for y in range(y0, y0 + h, 3) for x in range(x0, x0 + w, 3) if not close(after.px(x, y), DESKTOP, 10)]
    assert not trail, trail[:5]
    assert pet_shown(app.display, moved)
    app.eval("window.__pet.dispose(); return null;")


def test_the_window_repaints_only_the_declared_region(overlay):
    app = overlay
    # The page's own tracking is stopped; the region is declared by hand: a
    # band at the top, far from the window's middle.
    app.eval("window.__velkamoPaintRegion.stop(); return null;")
    assert app.invoke("set_paint_region", {"rects": [{"x": 0, "y": 0, "width": 400, "height": 200}]}) == {"ok": None}
    time.sleep(2.5)  # what the region gave up (the whole window) is still presented for a moment
    app.eval(ADD_BOX % (json.dumps("inside"), 100, 60))
    app.eval(ADD_BOX % (json.dumps("outside"), 700, 500))
    wait_for(lambda: shows_red(app.display, 100, 60), timeout=10, what="the box inside the region")
    time.sleep(1.5)
    assert shows_desktop(app.display, 700, 500), "a box outside the region was presented"

    # The whole window again: the outside box appears.
    assert app.invoke("set_paint_region", {"rects": None}) == {"ok": None}
    wait_for(lambda: shows_red(app.display, 700, 500), timeout=10, what="the outside box after the region is lifted")

    for bad in ("all", [{"x": 0, "y": 0, "width": 10}], [{"x": "0", "y": 0, "width": 1, "height": 1}],
                [{"x": 0, "y": 0, "width": 1, "height": 1}] * 65):
        reply = app.invoke("set_paint_region", {"rects": bad})
        assert "invalid args `rects` for command `set_paint_region`" in reply.get("err", ""), reply
