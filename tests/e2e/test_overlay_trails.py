"""A sprite that moves and boxes the page adds and removes reach the screen
and leave no trace behind, while the clip plays on: the window presents only
what changed from one frame to the next. Read from root-window screenshots
over a desktop of one known colour."""
from __future__ import annotations

import json

from desktop import close, screenshot
from harness import holds_for, wait_for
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
    # desktop again.
    rect = app.eval("window.__rt.setPositionPx(-400, -innerHeight / 2 + 100); return window.__rt.getScreenRect();")
    moved = screen_rect(app, rect)
    assert box[0] - moved[0] == 400
    wait_for(lambda: all(close(screenshot(app.display).px(box[0] + dx, box[1] + box[3] // 2), DESKTOP, 10)
                         for dx in range(0, box[2], 8)), timeout=10, what="the old place cleared")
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
        holds_for(lambda: shows_red(app.display, ox + x, oy + y), 1.6, interval=0.2,
                  what=f"the {name} box shown while the clip plays")
        app.eval(f"document.getElementById({json.dumps(name)}).remove(); return null;")
        wait_for(lambda: shows_desktop(app.display, ox + x, oy + y), timeout=10, what=f"the removed {name} box gone")
    assert app.eval("const v = window.__rt.activeVideo; return !v.paused;")


LAYER_BOX = """
const box = document.createElement('div');
box.id = 'layer-box';
Object.assign(box.style, {position: 'fixed', left: '60px', top: '60px', width: '120px', height: '60px',
  background: 'rgb(220, 30, 30)', pointerEvents: 'none', willChange: 'transform'});
document.body.append(box);
return null;"""


def test_a_box_on_a_layer_of_its_own_is_shown_whole_through_every_change(overlay, standin):
    """The web view composites each layer on its own; a layer that is added, repainted or moved reaches the
    screen and stays there, on every frame the playing clip brings (a frame that drew only what changed
    into one of several buffers in rotation would show it on some frames and not on others)."""
    app = overlay
    load_video_sprite(app, standin.get("/api/sprite/mochi/manifest"))
    wait_playing(app)
    ox, oy = app.info()["inner"][:2]
    app.eval(LAYER_BOX)
    steps = [("added", None, (60, RED)),
             ("repainted", "style.background = 'rgb(30, 200, 30)'", (60, (30, 200, 30))),
             ("moved", "style.left = '300px'", (300, (30, 200, 30))),
             ("repainted again", "style.background = 'rgb(30, 30, 220)'", (300, (30, 30, 220)))]
    for name, change, (x, colour) in steps:
        if change:
            app.eval(f"document.getElementById('layer-box').{change}; return null;")

        def shown():
            shot = screenshot(app.display)
            return all(close(shot.px(ox + x + dx, oy + 60 + dy), colour, 30) for dx in (10, 60, 110) for dy in (10, 50))
        wait_for(shown, timeout=10, what=f"the box {name} on screen")
        holds_for(shown, 1.6, interval=0.2, what=f"the box {name} shown while the clip plays")
    app.eval("document.getElementById('layer-box').remove(); return null;")
    wait_for(lambda: shows_desktop(app.display, ox + 300, oy + 60), timeout=10, what="the removed box gone")
