"""The overlay never hides or blocks the desktop. Read from root-window
screenshots over a desktop of one known colour: outside the boxes of what the
page shows, every pixel is the desktop's, whatever the page did before (a
reload, panels, bubbles, menus, walks), on a machine whose cores are all busy,
without a compositing manager and with software drawing; and a page that
crashes or stops answering lets the mouse through at once."""
from __future__ import annotations

import json
import os
import signal
import subprocess
import threading
import time

import pytest

from desktop import close, paint_desktop, screenshot, web_process
from harness import holds_for, scaled, wait_for
from test_account import DEMO_EMAIL, open_settings, sign_in_with_password
from test_overlay import (DESKTOP, LISTEN, W, ClickTarget, click_menu, desktop, display, drawn,  # noqa: F401
                          hover, open_menu, page_eval, screen_point, signed_in, sprite_now, start, state, takes_mouse,
                          tray, wait_status, wait_still)
from test_setup_tray import choose
from test_sprite import standin  # noqa: F401  (the fixture)

# Shadows and a bubble's tail reach this far outside an element's box.
MARGIN = 40
# The tray host's strip along the top of the screen, with its shadow.
TRAY_STRIP = 64

# The boxes (page pixels = screen pixels: the overlay covers the screen from
# its origin) of everything the overlay page shows.
BOXES = """
const out = [];
const sel = '.vlk-overlay-layer > *, .vlk-bubble, .vlk-stats-panel, .vlk-chat-panel, .vlk-menu, .vlk-pill, .vlk-status-box';
for (const el of document.querySelectorAll(sel)) {
  const cs = getComputedStyle(el);
  if (cs.display === 'none' || cs.visibility === 'hidden' || Number(cs.opacity) === 0) continue;
  if (el.closest('.vlk-overlay-layer') && getComputedStyle(el.closest('.vlk-overlay-layer')).display === 'none') continue;
  const r = el.getBoundingClientRect();
  if (r.width > 0 && r.height > 0) out.push([r.x, r.y, r.width, r.height]);
}
return out;
"""


def page_boxes(app):
    return page_eval(app, BOXES)


# Every box the page laid out on any of its frames since the last call: a loaded machine answers the
# test's polls seconds apart, and the screen may show a frame from between two of them.
BOXES_SINCE = """
if (!window.__boxesSince) {
  window.__boxesSince = [];
  const seen = new Set();
  const boxes = () => { %s };
  const look = () => {
    for (const b of boxes()) {
      const key = b.join();
      if (!seen.has(key)) { seen.add(key); window.__boxesSince.push(b); }
    }
    requestAnimationFrame(look);
  };
  look();
}
return window.__boxesSince.splice(0);
""" % BOXES


def stray(shot, boxes, also=(), margin=MARGIN, step=4, tol=10):
    """Points that do not show the desktop outside the boxes (widened by the margin), the other
    windows in `also` (x, y, w, h) and the tray's strip."""
    keep = [(x - margin, y - margin, x + w + margin, y + h + margin) for x, y, w, h in boxes]
    keep += [(x, y, x + w, y + h) for x, y, w, h in also]
    out = []
    for y in range(TRAY_STRIP, shot.height, step):
        for x in range(0, shot.width, step):
            if any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in keep):
                continue
            if not close(shot.px(x, y), DESKTOP, tol):
                out.append((x, y, shot.px(x, y)))
    return out


def screen_matches_page(app, display, tmp_path, name, also=(), timeout=30):
    """Waits until a screenshot taken while the page held still shows nothing outside what the page
    shows; saves the last screenshot either way."""
    last = {}

    def check():
        before = page_boxes(app)
        shot = screenshot(display)
        after = page_boxes(app)
        last["shot"], last["boxes"] = shot, after
        if before != after:
            return None
        last["stray"] = stray(shot, after, also)
        return not last["stray"]
    try:
        wait_for(check, timeout=timeout, interval=0.3, what=f"the screen to match the page ({name})")
    except TimeoutError as e:
        raise AssertionError(f"{name}: drawn outside what the page shows: {last.get('stray', [])[:8]} "
                             f"(boxes {last.get('boxes')})") from e
    finally:
        if "shot" in last:
            last["shot"].save_png(tmp_path / f"{name}.png")


class Busy:
    """Keeps every core busy with other processes while it is open."""

    def __enter__(self):
        self.procs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count() or 2)]
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()


class Filming:
    """Takes root-window screenshots as fast as it can (and at most every 200 ms) in the background,
    and notes the page's boxes as often, so each screenshot can be held against what the page showed."""

    def __init__(self, app, display):
        self.app, self.display = app, display
        self.shots, self.boxes, self.go = [], [], True
        self.threads = [threading.Thread(target=self._film), threading.Thread(target=self._watch)]
        for t in self.threads:
            t.start()

    def _film(self):
        while self.go:
            t = time.monotonic()
            try:
                self.shots.append(screenshot(self.display))
            except Exception:
                pass
            time.sleep(max(0.0, 0.2 - (time.monotonic() - t)))

    def _watch(self):
        while self.go:
            try:
                self.boxes += page_eval(self.app, BOXES_SINCE)
            except Exception:
                pass  # the page reloads
            time.sleep(0.1)

    def stop(self):
        self.go = False
        for t in self.threads:
            t.join(60)


def test_signing_in_and_the_reload_never_cover_the_desktop(launch, profile, standin, desktop, tmp_path):
    app = start(launch, profile, standin)
    wait_status(app, "needs-activation")
    open_settings(app)
    # The settings window to one side, out of the way of the overlay's middle and its ground line.
    xid = app.info(window="setting")["xid"]
    desktop.run("xdotool", "windowmove", str(xid), "560", "60")
    wait_for(lambda: app.info(window="setting")["inner"][0] >= 540, timeout=20, what="settings window moved")
    x, y, w, h = app.info(window="setting")["inner"]
    window = (x - 12, y - 40, w + 24, h + 52)  # with its frame

    film = Filming(app, desktop)
    try:
        sign_in_with_password(app, DEMO_EMAIL, "velkamo")
        wait_status(app, "ready")
        wait_still(app, timeout=60)
        time.sleep(1)
    finally:
        film.stop()
    assert len(film.shots) >= 5, len(film.shots)
    # Whatever the page showed at any time during the reload (the loading box, the sprite where it
    # faded in and where it stands, its bubble) may show; nothing else ever covers the desktop.
    for i, shot in enumerate(film.shots):
        bad = stray(shot, film.boxes, [window])
        if bad:
            shot.save_png(tmp_path / f"reload-{i}.png")
        assert not bad, f"screenshot {i} of {len(film.shots)}: {bad[:8]}"
    # And once the page holds still, only what it shows now.
    screen_matches_page(app, desktop, tmp_path, "signed-in", [window])


def test_the_screen_follows_the_page_while_every_core_is_busy(launch, profile, standin, desktop, tmp_path):
    with Busy():
        app = signed_in(launch, profile, standin)
        screen_matches_page(app, desktop, tmp_path, "ready")
        assert page_eval(app, LISTEN) is True
        sprite = sprite_now(app)

        # The stats panel and a bubble, open and gone again.
        hover(app, desktop, *screen_point(sprite))
        desktop.run("xdotool", "click", "1")
        wait_for(lambda: state(app)["stats"], timeout=30, what="stats panel")
        screen_matches_page(app, desktop, tmp_path, "stats-open")
        wait_for(lambda: not state(app)["stats"], timeout=40, what="stats panel hidden again")
        screen_matches_page(app, desktop, tmp_path, "stats-closed")

        # The menu, and the bubble's line replaced by another.
        open_menu(app, desktop, screen_point(sprite))
        screen_matches_page(app, desktop, tmp_path, "menu-open")
        click_menu(app, desktop, "Give water")
        first = wait_for(lambda: (lambda s: s["bubble"]["text"] if s["bubble"] and s["bubble"]["visible"] else None)(
            state(app)), timeout=30, what="a line after the water")
        screen_matches_page(app, desktop, tmp_path, "menu-closed")
        open_menu(app, desktop, screen_point(sprite))
        click_menu(app, desktop, "Give a treat")
        wait_for(lambda: (lambda s: s["bubble"] and s["bubble"]["visible"] and s["bubble"]["text"] != first)(
            state(app)), timeout=30, what="another line after the treat")
        screen_matches_page(app, desktop, tmp_path, "bubble-replaced")

        # Called to the cursor (on the tray icon, at the side), then a walk home.
        recall_and_walk_home(app, desktop)
        screen_matches_page(app, desktop, tmp_path, "walked-home")


def recall_and_walk_home(app, desktop):
    sprite = sprite_now(app)
    open_menu(app, desktop, screen_point(sprite))
    click_menu(app, desktop, "Set home here")
    home = sprite["cx"]
    tray(desktop, app, "recall")
    wait_for(lambda: sprite_now(app)["cx"] > W - 100, timeout=40, what="sprite recalled to the tray's side")
    tray(desktop, app, "go_home")
    wait_for(lambda: abs(sprite_now(app)["cx"] - home) < 5, timeout=120, what="sprite back home")
    wait_still(app, timeout=90)


@pytest.mark.parametrize("compositor", ["never", "starts later", "stops later"])
def test_without_a_compositor_the_desktop_shows_and_takes_the_clicks(launch, profile, standin, display, tmp_path,
                                                                     compositor):
    display.start_wm(compositing=compositor == "stops later")
    display.start_tray()
    paint_desktop(display.name, DESKTOP)
    app = signed_in(launch, profile, standin)
    assert app.info()["present"]["shaped"] is (compositor != "stops later")
    if compositor != "never":
        display.start_wm(compositing=compositor == "starts later")
        shaped = compositor == "stops later"
        wait_for(lambda: app.info()["present"]["shaped"] is shaped, timeout=30, what="the compositor followed")
    screen_matches_page(app, display, tmp_path, f"compositor-{compositor.replace(' ', '-')}")
    sprite = sprite_now(app)
    box = (round(sprite["x"]), round(sprite["y"]), round(sprite["w"]), round(sprite["h"]))
    # (Cut to its outline, the sprite loses its faint edges.)
    wait_for(lambda: drawn(screenshot(display), box) > 0.1, timeout=30, what="the sprite on screen")

    below = ClickTarget(display, tmp_path / "presses.txt", geometry=(20, 200, 300, 300))
    try:
        hover(app, display, 120, 300, takes=False)
        display.run("xdotool", "click", "1")
        wait_for(lambda: "120 300" in below.presses(), timeout=15, what="press on the window below")
    finally:
        below.stop()
    # The sprite still takes the mouse.
    hover(app, display, *screen_point(sprite))


def test_software_drawing_keeps_the_overlay_transparent_and_leaves_no_trail(launch, profile, standin, desktop,
                                                                           tmp_path):
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    (profile.data_dir / "render-software").write_text("1")
    app = signed_in(launch, profile, standin)
    assert page_eval(app, "return 1") == 1
    screen_matches_page(app, desktop, tmp_path, "software")
    sprite = sprite_now(app)
    box = (round(sprite["x"]), round(sprite["y"]), round(sprite["w"]), round(sprite["h"]))
    assert drawn(screenshot(desktop), box) > 0.15
    assert page_eval(app, LISTEN) is True
    recall_and_walk_home(app, desktop)
    screen_matches_page(app, desktop, tmp_path, "software-after-walk")


def test_a_crashed_or_stuck_page_lets_the_mouse_through(launch, profile, standin, desktop, tmp_path):
    app = signed_in(launch, profile, standin)
    sprite = sprite_now(app)
    xid = app.info()["xid"]
    below = ClickTarget(desktop, tmp_path / "presses.txt", geometry=(20, 100, 200, 200))
    try:
        # The page holds the mouse everywhere (as it does over the sprite): a press beside the sprite
        # stays in the overlay.
        assert app.invoke("set_click_through", {"ignore": False}) == {"ok": None}
        hover(app, desktop, 100, 200)
        desktop.run("xdotool", "click", "1")
        holds_for(lambda: below.presses() == [], 0.5, what="no press below")

        # Its web process crashes: the window lets the mouse through within a second.
        os.kill(web_process(app.proc.pid), signal.SIGKILL)
        killed = time.monotonic()
        wait_for(lambda: not takes_mouse(desktop, xid), timeout=5, interval=0.02, what="the mouse let through")
        assert time.monotonic() - killed < scaled(1.0)
        desktop.run("xdotool", "click", "1")
        wait_for(lambda: below.presses(), timeout=15, what="press on the window below")

        # Loaded again, the sprite takes the mouse again.
        wait_status(app, "ready")
        sprite = wait_still(app, timeout=60)
        hover(app, desktop, *screen_point(sprite))
        hover(app, desktop, 100, 200, takes=False)

        # A page that stops answering while it holds the mouse lets it through until it answers again.
        hover(app, desktop, *screen_point(sprite))
        web = web_process(app.proc.pid)
        os.kill(web, signal.SIGSTOP)
        try:
            wait_for(lambda: not takes_mouse(desktop, xid), timeout=10, what="the mouse let through")
        finally:
            os.kill(web, signal.SIGCONT)
        wait_for(lambda: takes_mouse(desktop, xid), timeout=20, what="the mouse taken again")
        assert app.eval("return 6 * 7") == 42
        assert "does not answer; the window lets the mouse through" in app.log_text()

        # Stuck for long, the page is ended and loaded again.
        os.kill(web, signal.SIGSTOP)
        wait_for(lambda: "its web process is ended" in app.log_text(), timeout=40, what="the stuck page ended")
        wait_for(lambda: web_process(app.proc.pid) not in (None, web), timeout=30, what="a new web process")
        wait_status(app, "ready")
        assert not takes_mouse(desktop, xid) or pointer_over_sprite(app, desktop)
    finally:
        below.stop()


# Two ways a page freezes: its web process stopped outright, and a script of its own that never returns.
FREEZES = {
    "stopped": lambda app, web: os.kill(web, signal.SIGSTOP),
    # Started a moment later, so the answer to this call leaves first.
    "endless script": lambda app, web: app.eval("setTimeout(() => { for (;;) {} }, 300); return null"),
    # The page freezes while it loads again: its load never finishes.
    "frozen while loading": lambda app, web: app.eval(
        "addEventListener('unload', () => { for (;;) {} }); setTimeout(() => location.reload(), 300); return null"),
}


def kept_state(profile):
    """What a reload must not lose: the settings, the signed-in session and the companion record's counts."""
    def read(name):
        return json.loads((profile.data_dir / name).read_text())
    auth, record = read("auth.json"), read("companion.json")["companion"]
    return (read("settings.json"), {k: v for k, v in auth.items() if not k.endswith("_sync_at")},
            {k: record.get(k) for k in ("days", "interactions", "counters")})


def thaw(web):
    try:
        os.kill(web, signal.SIGCONT)
    except ProcessLookupError:
        pass


def back_on_the_floor(app, web):
    """The page is loaded again in a new web process, still signed in, its sprite standing on the floor line."""
    wait_for(lambda: web_process(app.proc.pid) not in (None, web), timeout=30, what="a new web process")
    wait_status(app, "ready")
    return wait_still(app, timeout=60)


@pytest.mark.parametrize("freeze", FREEZES)
def test_a_page_that_freezes_while_the_mouse_passes_through_is_loaded_again(launch, profile, standin, desktop,
                                                                           freeze):
    app = signed_in(launch, profile, standin, settings={"nickname": "Pebble"})
    xid = app.info()["xid"]
    hover(app, desktop, 100, 200, takes=False)
    kept = kept_state(profile)
    web = web_process(app.proc.pid)
    FREEZES[freeze](app, web)
    frozen = time.monotonic()
    try:
        wait_for(lambda: "its web process is ended" in app.log_text(), timeout=40, what="the frozen page ended")
        assert time.monotonic() - frozen < scaled(30)
        # Frozen, it never took the mouse.
        assert not takes_mouse(desktop, xid)
    finally:
        thaw(web)
    back_on_the_floor(app, web)
    assert kept_state(profile) == kept


def test_a_hidden_overlay_leaves_its_frozen_page_alone_until_it_shows_again(launch, profile, standin, desktop):
    app = signed_in(launch, profile, standin)
    hover(app, desktop, 100, 200, takes=False)
    app.window_action("hide")
    web = web_process(app.proc.pid)
    os.kill(web, signal.SIGSTOP)
    try:
        # Out of sight the page is asked nothing, so nothing ends it: longer than a shown one would last.
        holds_for(lambda: "its web process is ended" not in app.log_text(), 25, stretch=False,
                  what="the hidden page left alone")
        # Shown again from the tray, it is watched again.
        choose(desktop, app, "show")
        wait_for(lambda: app.info()["visible"], 10, what="overlay shown")
        shown = time.monotonic()
        wait_for(lambda: "its web process is ended" in app.log_text(), timeout=40, what="the frozen page ended")
        assert time.monotonic() - shown < scaled(30)
    finally:
        thaw(web)
    back_on_the_floor(app, web)


def pointer_over_sprite(app, display):
    loc = display.run("xdotool", "getmouselocation").split()
    x, y = int(loc[0].split(":")[1]), int(loc[1].split(":")[1])
    s = sprite_now(app)
    return s and s["x"] <= x <= s["x"] + s["w"] and s["y"] <= y <= s["y"] + s["h"]
