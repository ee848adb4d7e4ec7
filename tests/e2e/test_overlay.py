"""The overlay page on the real program: the sign-in pill, the sprite of the
signed-in account on the ground line, click-through, gestures, the context
menu, the tray's commands and settings changes from the settings window.
xfwm4 composites a desktop of one known colour and trayer hosts the tray icon;
the stand-in companion service serves the demo account and the sample sprite."""
from __future__ import annotations

import json
import shutil
import subprocess
import sys
import time
from contextlib import nullcontext
from pathlib import Path

import pytest

from desktop import close, paint_desktop, pointer_on, screenshot, takes_mouse, web_process
from harness import Display, every_core_busy, scaled, wait_for
from test_account import DEMO_EMAIL, open_settings, settings_eval, sign_in_with_password, sign_out
from test_commands import start_client
from test_pages_frame import write_settings
from test_settings_page import show_tab
from test_setup_tray import LISTEN, choose, docked
from test_sprite import standin  # noqa: F401  (the fixture)

HERE = Path(__file__).resolve().parent
DESKTOP = (40, 90, 160)
# A smaller screen than the others: every frame of the playing clip costs in
# proportion to the window, and these tests run beside other runs.
W, H = 800, 600
GROUND = H - 100
PILL = (0xF4, 0xBE, 0x43)
PILL_HOVER = (0xFF, 0xD9, 0x7A)

# A sprite that stays where it is put unless the test moves it.
STILL = {"allowRoaming": False, "followMouse": False, "followMouseGaze": False, "allowReminders": False}

MENU_EN = ["Pause sprite", "Enable quiet mode", "Hide for 15 min", "Focus for 25 min", "-", "Give water",
           "Give a treat", "Chat with it", "-", "(Go home)", "Set home here", "Lock position", "-", "Opacity · 100%",
           "-", "Create companion card", "Switch sprite / Settings"]

STATE = """
const root = document.querySelector('[data-page=overlay]');
const layer = document.querySelector('[data-testid=sprite-layer]');
const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect();
  return {x: r.x, y: r.y, w: r.width, h: r.height, cx: r.x + r.width / 2, bottom: r.bottom}; };
const bubble = document.querySelector('.vlk-bubble');
const pill = document.querySelector('[data-testid=sign-in-pill]');
return {
  status: (root && root.dataset.status) || null,
  sprite: layer && layer.firstElementChild ? box(layer.firstElementChild) : null,
  sprites: layer ? layer.children.length : 0,
  layerShown: !!layer && getComputedStyle(layer).display !== 'none',
  opacity: layer ? getComputedStyle(layer).opacity : null,
  pill: pill ? {text: pill.textContent, hover: pill.dataset.hover, box: box(pill)} : null,
  bubble: bubble ? {text: bubble.textContent, visible: bubble.dataset.visible === 'true'} : null,
  stats: !!document.querySelector('[data-testid=stats-panel]'),
  menu: [...document.querySelectorAll('[data-testid=context-menu] > *')].map((el) =>
    el.tagName === 'BUTTON' ? (el.disabled ? '(' + el.textContent + ')' : el.textContent)
      : el.querySelector('label') ? el.querySelector('label').textContent : '-'),
  statusBox: document.querySelector('.vlk-status-box')?.textContent ?? null,
};
"""


def page_eval(app, script):
    # A machine busy with other runs can keep the page from answering for a while.
    return app.eval(script, timeout=60)


def state(app):
    return page_eval(app, STATE)


def try_state(app):
    """The overlay's state, or None while its page reloads."""
    try:
        return state(app)
    except Exception:
        return None


@pytest.fixture
def display():
    d = Display(W, H)
    yield d
    d.close()


@pytest.fixture
def desktop(display):
    display.start_wm(compositing=True)
    display.start_tray()
    paint_desktop(display.name, DESKTOP)
    return display


def start(launch, profile, standin, settings=None, language="en"):
    write_settings(profile, {"language": language, **STILL, **(settings or {})})
    app = launch(env={**standin.env(), "LANG": "en_US.UTF-8"})
    wait_for(lambda: app.info()["inner"][2:] == [W, H], timeout=20, what="overlay covering the screen")
    return app


def after_reload(app, status):
    """The overlay's state once the page marked with `window.__before` has been replaced and shows `status`."""
    try:
        if page_eval(app, "return !!window.__before"):
            return None
    except Exception:
        return None  # the page reloads
    s = try_state(app)
    return s if s and s["status"] == status else None


def wait_status(app, status, timeout=60):
    return wait_for(lambda: (lambda s: s if s and s["status"] == status else None)(try_state(app)),
                    timeout=timeout, what=f"overlay {status}")


def sign_in(app):
    """Signs in with the demo account in the settings window, as a user does; the overlay reloads with the sprite."""
    open_settings(app)
    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    s = wait_status(app, "ready")
    app.window_action("close", window="setting")
    wait_for(lambda: "setting" not in app.windows(), timeout=20, what="settings window closed")
    return s


def signed_in(launch, profile, standin, settings=None, language="en"):
    app = start(launch, profile, standin, settings, language)
    wait_status(app, "needs-activation")
    sign_in(app)
    wait_still(app)
    return app


def wait_still(app, timeout=20):
    """Until the sprite stands on the ground line and has stopped moving."""
    def still():
        a = try_state(app)
        time.sleep(scaled(0.3))  # long enough for a slow page to show a move
        b = try_state(app)
        if a and b and a["sprite"] and a["sprite"] == b["sprite"] and abs(b["sprite"]["bottom"] - GROUND) < 1:
            return b["sprite"]
        return None
    return wait_for(still, timeout=timeout, what="sprite standing on the ground")


def screen_point(sprite, fx=0.5, fy=0.6):
    return round(sprite["x"] + sprite["w"] * fx), round(sprite["y"] + sprite["h"] * fy)


def hover(app, display, x, y, takes=True):
    """Moves the cursor and waits until a press there would reach the overlay (or pass it)."""
    display.run("xdotool", "mousemove", str(x), str(y))
    xid = app.info()["xid"]
    try:
        wait_for(lambda: pointer_on(display, xid) == takes, timeout=30, what=f"overlay taking the mouse: {takes}")
    except TimeoutError as e:
        raise AssertionError(f"the overlay does not take the mouse ({takes}) at {x},{y}: {state(app)}; "
                             f"its own input shape takes it: {takes_mouse(display, xid)}") from e


class ClickTarget:
    """A window of another process under the overlay that notes every press."""

    def __init__(self, display, record: Path, geometry=(100, 100, 300, 300)):
        self.record = record
        self.proc = subprocess.Popen([sys.executable, str(HERE / "click_target.py"), "below", str(record),
                                      *map(str, geometry)], env=display.env)
        # Viewable means mapped by the window manager, in its place: presses there reach it from now on.
        wait_for(lambda: display.run("xdotool", "search", "--onlyvisible", "--name", "^below$", check=False),
                 timeout=30, what="window below")

    def presses(self):
        return self.record.read_text().splitlines() if self.record.exists() else []

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def drawn(shot, box, tol=24):
    x0, y0, w, h = box
    pixels = [shot.px(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]
    return sum(not close(p, DESKTOP, tol) for p in pixels) / len(pixels)


def test_signed_out_pill_opens_settings_and_signing_in_puts_the_sprite_on_the_ground(launch, profile, standin,
                                                                                     desktop, tmp_path):
    app = start(launch, profile, standin)
    s = wait_status(app, "needs-activation")
    assert s["pill"]["text"] == "Velkamo · Sign in"
    assert not s["layerShown"] and s["bubble"] is None and s["statusBox"] is None
    pill = s["pill"]["box"]
    # Its default place: 30 px from the right edge, 96 px from the bottom.
    assert pill["x"] + pill["w"] == pytest.approx(W - 30, abs=1)
    assert pill["bottom"] == pytest.approx(H - 96, abs=1)

    below = ClickTarget(desktop, tmp_path / "presses.txt")
    try:
        # Away from the pill the desktop gets the mouse.
        hover(app, desktop, 250, 250, takes=False)
        desktop.run("xdotool", "click", "1")
        wait_for(lambda: below.presses(), timeout=15, what="press on the window below")
    finally:
        below.stop()

    # Over the pill the window takes the mouse; the pill lights up and opens the settings window.
    px, py = round(pill["cx"]), round(pill["y"] + pill["h"] / 2)
    fill = (round(pill["x"]) + 10, py)  # inside the padding, clear of the dot and the text
    shot = wait_for(lambda: (lambda sh: sh if close(sh.px(*fill), PILL, 16) else None)(screenshot(desktop)),
                    timeout=15, interval=0.5, what="pill on screen")
    shot.save_png(tmp_path / "pill.png")
    hover(app, desktop, px, py)
    wait_for(lambda: state(app)["pill"]["hover"] == "true", timeout=15, what="pill hovered")
    wait_for(lambda: close(screenshot(desktop).px(*fill), PILL_HOVER, 16), timeout=20, interval=0.5,
             what="lighter pill on screen")
    desktop.run("xdotool", "click", "1")
    wait_for(lambda: "setting" in app.windows(), timeout=20, what="settings window from the pill")
    app.wait_ready(window="setting")

    # Signing in there reloads the overlay with the account's active sprite.
    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    s = wait_status(app, "ready")
    assert s["pill"] is None and s["layerShown"] and s["sprites"] == 1
    app.window_action("close", window="setting")
    sprite = wait_still(app)
    assert sprite["w"] == pytest.approx(260 * 0.7, abs=1)
    assert sprite["cx"] == pytest.approx(W / 2, abs=1)
    assert sprite["bottom"] == pytest.approx(GROUND, abs=1)

    box = (round(sprite["x"]), round(sprite["y"]), round(sprite["w"]), round(sprite["h"]))
    shot = wait_for(lambda: (lambda sh: sh if drawn(sh, box) > 0.15 else None)(screenshot(desktop)), timeout=20,
                    interval=0.5, what="sprite on screen")
    shot.save_png(tmp_path / "signed-in.png")
    # Nothing is drawn below the ground line nor far beside the sprite.
    under = (box[0], GROUND + 4, box[2], 60)
    assert drawn(shot, under, tol=10) == 0
    beside = (20, box[1], 200, box[3])
    assert drawn(shot, beside, tol=10) == 0
    assert "manifest load failed" not in app.log_text()


def sprite_now(app):
    return state(app)["sprite"]


def watch_panels(app):
    """Has the page note when the stats panel and a bubble with text first show (ms since the page started)."""
    page_eval(app, """
window.__shown = {stats: 0, bubble: 0};
const note = () => {
  if (!window.__shown.stats && document.querySelector('[data-testid=stats-panel]')) window.__shown.stats = performance.now();
  const b = document.querySelector('.vlk-bubble');
  if (!window.__shown.bubble && b && b.dataset.visible === 'true' && b.textContent) window.__shown.bubble = performance.now();
};
new MutationObserver(note).observe(document.body, {childList: true, subtree: true, attributes: true, characterData: true});
window.__events = [];
for (const t of ['mousedown', 'mouseup', 'blur', 'focus', 'pointercancel', 'lostpointercapture'])
  addEventListener(t, (e) => window.__events.push(t + '@' + Math.round(e.timeStamp)), true);
return null;""")


def test_clicks_pass_beside_the_sprite_and_reach_it_on_it_drag_falls_and_double_click_goes_home(
        launch, profile, standin, desktop, tmp_path):
    app = signed_in(launch, profile, standin)
    sprite = sprite_now(app)

    # A window under the overlay, beside the sprite and under it.
    below = ClickTarget(desktop, tmp_path / "presses.txt", geometry=(20, 200, 520, 320))
    on_sprite = screen_point(sprite)
    assert 20 < on_sprite[0] < 540 and 200 < on_sprite[1] < 520
    try:
        hover(app, desktop, 120, 300, takes=False)
        desktop.run("xdotool", "click", "1")
        wait_for(lambda: "120 300" in below.presses(), timeout=15, what="press on the window below")
        # A click on the sprite stays in the overlay: a reaction, a bubble and the stats panel.
        watch_panels(app)
        hover(app, desktop, *on_sprite)
        desktop.run("xdotool", "click", "1")
        # (Noted by the page as they show: a busy page may answer only after the panel has hidden again.)
        try:
            wait_for(lambda: (lambda w: w["stats"] and w["bubble"])(page_eval(app, "return window.__shown")), timeout=30,
                     what="stats panel and bubble")
        except TimeoutError as e:
            raise AssertionError(page_eval(app, "return [window.__shown, window.__events, performance.now()]")) from e
        assert "%d %d" % on_sprite not in below.presses()
    finally:
        below.stop()
    # The panel hides by itself after 5 s.
    wait_for(lambda: not state(app)["stats"], timeout=20, what="stats panel hidden again")

    # Press, move up and release: the sprite follows the cursor, then falls back to the ground line.
    x, y = screen_point(sprite)
    hover(app, desktop, x, y)
    desktop.run("xdotool", "mousedown", "1")
    for step in range(1, 11):
        desktop.run("xdotool", "mousemove", str(x + 20 * step), str(y - 25 * step))
        time.sleep(0.07)
    # Held up there, it stays by the cursor (a busy page may take a while to catch up); held still, it is let go
    # without a throw.
    def held():
        a = sprite_now(app)
        time.sleep(scaled(0.5))
        b = sprite_now(app)
        return b if a == b and b["bottom"] < GROUND - 150 and abs(b["cx"] - sprite["cx"] - 200) <= 30 else None
    lifted = wait_for(held, timeout=20, what="sprite held by the cursor")
    desktop.run("xdotool", "mouseup", "1")
    landed = wait_still(app)
    assert landed["cx"] == pytest.approx(lifted["cx"], abs=40)
    assert landed["bottom"] == pytest.approx(GROUND, abs=1)

    # Set home here (from the menu), carry the sprite away, double click: it walks home.
    home = landed["cx"]
    hover(app, desktop, *screen_point(landed))
    desktop.run("xdotool", "click", "3")
    rows = wait_for(lambda: state(app)["menu"], timeout=15, what="context menu")
    assert rows == MENU_EN
    click_menu(app, desktop, "Set home here")
    saved = wait_for(lambda: file_settings(profile).get("homeX"), timeout=15, what="home saved")
    assert saved == pytest.approx(home - W / 2, abs=1)
    x, y = screen_point(landed)
    hover(app, desktop, x, y)
    desktop.run("xdotool", "mousedown", "1")
    for step in range(1, 11):
        desktop.run("xdotool", "mousemove", str(x - 40 * step), str(y - 5 * step))
        time.sleep(0.07)
    desktop.run("xdotool", "mouseup", "1")
    away = wait_still(app, timeout=40)
    assert away["cx"] < home - 300
    hover(app, desktop, *screen_point(away))
    desktop.run("xdotool", "click", "--repeat", "2", "--delay", "120", "1")
    # (A frame-starved page walks slowly: seeing it well on its way home is enough.)
    back = wait_for(lambda: (lambda s: s if s and s["cx"] > away["cx"] + 100 else None)(sprite_now(app)), timeout=60,
                    what="sprite walking home")
    assert back["bottom"] == pytest.approx(GROUND, abs=1)


def file_settings(profile):
    return json.loads((profile.data_dir / "settings.json").read_text())["app"]


def click_menu(app, display, label):
    """Moves onto the menu row with this label and clicks it."""
    r = page_eval(app, """
const b = [...document.querySelectorAll('[data-testid=context-menu] button')].find((el) => el.textContent === %s);
const r = b.getBoundingClientRect();
return [r.x + r.width / 2, r.y + r.height / 2];""" % json.dumps(label))
    hover(app, display, round(r[0]), round(r[1]))
    display.run("xdotool", "click", "1")
    wait_for(lambda: not state(app)["menu"], timeout=15, what=f"menu closed after {label!r}")


def tray(display, app, item):
    """Picks a tray menu item; the overlay page must hear exactly that command."""
    before = len(page_eval(app, "return window.__seen"))
    choose(display, app, item)
    seen = wait_for(lambda: page_eval(app, "return window.__seen")[before:], timeout=20, what=f"tray command {item}")
    assert seen == [item], f"the tray relayed {seen} for {item}"


def tooltip(app):
    return docked(app)["tooltip"]


def open_menu(app, display, at):
    hover(app, display, *at)
    display.run("xdotool", "click", "3")
    try:
        return wait_for(lambda: state(app)["menu"], timeout=15, what="context menu")
    except TimeoutError as e:
        raise AssertionError(f"no menu after a right click at {at}: {state(app)}; "
                             f"takes mouse: {takes_mouse(display, app.info()['xid'])}") from e


def test_menu_and_tray_commands_in_the_users_language_change_what_is_on_screen(launch, profile, standin, desktop,
                                                                              tmp_path):
    app = signed_in(launch, profile, standin, language="zh")
    assert page_eval(app, LISTEN) is True
    sprite = sprite_now(app)
    wait_for(lambda: tooltip(app) == "维卡莫 · 陪伴中", timeout=20, what="normal tooltip")

    rows = open_menu(app, desktop, screen_point(sprite))
    assert rows == ["暂停精灵", "开启安静模式", "隐藏 15 分钟", "专注 25 分钟", "-", "喂水", "喂零食", "和它聊天", "-",
                    "(回家)", "把这里设为家", "锁定位置", "-", "透明度 · 100%", "-", "生成陪伴卡片", "切换精灵 / 设置"]
    click_menu(app, desktop, "暂停精灵")
    wait_for(lambda: tooltip(app) == "维卡莫 · 已暂停", timeout=15, what="paused tooltip")
    assert open_menu(app, desktop, screen_point(sprite))[:2] == ["继续", "开启安静模式"]
    click_menu(app, desktop, "把这里设为家")
    hover(app, desktop, 5, 5, takes=False)

    # From the tray: pause off again, quiet on, quiet off.
    tray(desktop, app, "toggle_pause")
    wait_for(lambda: tooltip(app) == "维卡莫 · 陪伴中", timeout=15, what="normal again")
    tray(desktop, app, "toggle_quiet")
    wait_for(lambda: tooltip(app) == "维卡莫 · 安静模式", timeout=15, what="quiet tooltip")
    assert open_menu(app, desktop, screen_point(sprite))[1] == "关闭安静模式"
    hover(app, desktop, 5, 5, takes=False)
    wait_for(lambda: not state(app)["menu"], timeout=15, what="menu closed when the cursor leaves it")
    tray(desktop, app, "toggle_quiet")
    wait_for(lambda: tooltip(app) == "维卡莫 · 陪伴中", timeout=15, what="normal tooltip again")

    # Recall brings the sprite under the cursor (which is on the tray icon, kept 60 px from the side);
    # go home walks it back.
    tray(desktop, app, "recall")
    cursor_x = int(desktop.run("xdotool", "getmouselocation").split()[0].split(":")[1])
    want = min(max(cursor_x, 60), W - 60)
    assert abs(want - sprite["cx"]) > 200
    try:
        recalled = wait_for(lambda: (lambda s: s if abs(s["cx"] - want) < 2 else None)(sprite_now(app)), timeout=20,
                            what="sprite recalled to the cursor")
    except TimeoutError as e:
        raise AssertionError(f"not recalled to {want}: {state(app)}") from e
    assert recalled["bottom"] == pytest.approx(GROUND, abs=1)
    tray(desktop, app, "go_home")
    wait_for(lambda: sprite_now(app)["cx"] < recalled["cx"] - 100, timeout=60, what="sprite walking home")

    # Hide for 15 minutes: the window goes, with the sprite; show brings both back.
    box = (round(sprite["x"]), round(sprite["y"]), round(sprite["w"]), round(sprite["h"]))
    tray(desktop, app, "hide15")
    wait_for(lambda: app.info()["visible"] is False, timeout=15, what="overlay hidden")
    wait_for(lambda: tooltip(app) == "维卡莫 · 已暂停", timeout=15, what="paused while hidden")
    shot = wait_for(lambda: (lambda sh: sh if drawn(sh, box, tol=10) == 0 else None)(screenshot(desktop)), timeout=20,
                    interval=0.5, what="sprite gone from the screen")
    shot.save_png(tmp_path / "hidden.png")
    tray(desktop, app, "show")
    wait_for(lambda: app.info()["visible"] is True, timeout=15, what="overlay shown")
    wait_for(lambda: tooltip(app) == "维卡莫 · 陪伴中", timeout=15, what="normal after show")
    shot = wait_for(lambda: (lambda sh: sh if drawn(sh, box) > 0.15 else None)(screenshot(desktop)), timeout=20,
                    interval=0.5, what="sprite back on screen")
    shot.save_png(tmp_path / "shown.png")

    # Any tray command shows the window again, and the page stops hiding with it.
    tray(desktop, app, "hide15")
    wait_for(lambda: app.info()["visible"] is False, timeout=15, what="overlay hidden again")
    wait_for(lambda: tooltip(app) == "维卡莫 · 已暂停", timeout=15, what="paused while hidden again")
    tray(desktop, app, "toggle_quiet")
    wait_for(lambda: app.info()["visible"] is True, timeout=15, what="overlay shown by the tray's quiet")
    wait_for(lambda: tooltip(app) == "维卡莫 · 安静模式", timeout=15, what="quiet, no longer hidden")
    wait_for(lambda: moving(motion(app)), timeout=20, what="the sprite moving again")


MOTION = """
const videos = [...document.querySelectorAll('[data-testid=sprite-layer] video')];
const before = videos.map((v) => v.currentTime);
let frames = 0;
const request = window.requestAnimationFrame;
window.requestAnimationFrame = (cb) => { frames++; return request.call(window, cb); };
try { await new Promise((r) => setTimeout(r, 1500)); } finally { window.requestAnimationFrame = request; }
return {frames, animations: document.getAnimations().length,
        playing: videos.filter((v) => !v.paused).length,
        advanced: videos.some((v, i) => v.currentTime !== before[i])};
"""


def motion(app):
    """What moves in the overlay page over 1.5 s: animation frames asked for, running CSS animations and
    transitions, clips playing and clips whose time went on."""
    return page_eval(app, MOTION)


STILL_PAGE = {"frames": 0, "animations": 0, "playing": 0, "advanced": False}


def moving(m):
    return m["frames"] > 0 and m["playing"] >= 1 and m["advanced"]


# Records every sound element that starts playing from now on.
WATCH_SOUNDS = """
if (!window.__sounds) {
  window.__sounds = new Set();
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (...args) {
    if (this.tagName === 'AUDIO') window.__sounds.add(this);
    return play.apply(this, args);
  };
}
return null"""
SOUNDS = "return [...window.__sounds].map((a) => ({src: a.getAttribute('src'), paused: a.paused}))"


def threads(pid):
    """The process's threads as (their /proc folder, their name)."""
    found = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            found.append((task, (task / "comm").read_text().strip()))
        except OSError:
            pass  # the thread ended meanwhile
    return found


def thread_names(pid):
    return [name for _, name in threads(pid)]


def wakeups(pid, thread, seconds=3.0):
    """How often a thread of the process went to sleep and woke up again, per second."""
    def switches():
        total = 0
        for task, name in threads(pid):
            if name != thread:
                continue
            try:
                status = (task / "status").read_text()
                total += int(status.split("voluntary_ctxt_switches:")[1].split()[0])
            except (OSError, IndexError, ValueError):
                pass  # the thread ended meanwhile
        return total
    before = switches()
    time.sleep(seconds)
    return (switches() - before) / seconds


def test_the_sprite_holds_still_behind_a_full_screen_window_and_while_paused(launch, profile, standin, desktop,
                                                                             tmp_path):
    app = signed_in(launch, profile, standin)
    assert page_eval(app, LISTEN) is True
    sprite = sprite_now(app)
    box = (round(sprite["x"]), round(sprite["y"]), round(sprite["w"]), round(sprite["h"]))
    # A loaded machine may hold the page's frames back for a moment.
    wait_for(lambda: moving(motion(app)), timeout=20, what="the sprite moving")
    # Without a GPU the playing clip is drawn inline, with no pool of rasterizer threads woken for each frame.
    web = web_process(app.proc.pid)
    assert web and not [name for name in thread_names(web) if name.startswith("llvmpipe")]

    # Nothing of the page runs behind a full-screen window but the pointer loop and the slow polls.
    film = start_client(desktop, "film", "fullscreen")
    wait_for(lambda: tooltip(app) == "Velkamo · Quiet mode", timeout=25, what="busy behind a full-screen window")
    assert wait_for(lambda: (lambda m: m if m == STILL_PAGE else None)(motion(app)), timeout=10,
                    what="a still page") == STILL_PAGE

    desktop.run("xdotool", "windowkill", str(film), check=False)
    wait_for(lambda: tooltip(app) == "Velkamo · With you", timeout=25, what="full-screen window gone")
    wait_for(lambda: moving(motion(app)), timeout=10, what="the sprite moving again")
    shot = wait_for(lambda: (lambda sh: sh if drawn(sh, box) > 0.15 else None)(screenshot(desktop)), timeout=20,
                    interval=0.5, what="sprite on screen again")
    shot.save_png(tmp_path / "after-full-screen.png")
    assert sprite_now(app) == sprite

    # Paused from the tray the sprite freezes on the frame it shows, still on screen.
    tray(desktop, app, "toggle_pause")
    wait_for(lambda: tooltip(app) == "Velkamo · Paused", timeout=15, what="paused tooltip")
    assert wait_for(lambda: (lambda m: m if m == STILL_PAGE else None)(motion(app)), timeout=10,
                    what="a still page") == STILL_PAGE
    shot = screenshot(desktop)
    shot.save_png(tmp_path / "paused.png")
    assert drawn(shot, box) > 0.15
    # Nothing asks for the view's frames: its frame clock (60 ticks a second while it runs) sleeps.
    wait_for(lambda: wakeups(app.proc.pid, "VBlankMonitor") < 10, timeout=15, interval=0,
             what="the frame clock asleep")
    page_eval(app, WATCH_SOUNDS)
    tray(desktop, app, "toggle_pause")
    wait_for(lambda: moving(motion(app)), timeout=10, what="the sprite moving after the pause")

    # The sprite's looping sound takes up again, and a pause gives its sound device back, not only
    # pauses it: some audio outputs keep mixing silence for a paused element at the cost of a core.
    wait_for(lambda: any(a["src"] and not a["paused"] for a in page_eval(app, SOUNDS)), timeout=15,
             what="the sprite's sound playing again")
    tray(desktop, app, "toggle_pause")
    wait_for(lambda: tooltip(app) == "Velkamo · Paused", timeout=15, what="paused again")
    assert wait_for(lambda: (lambda s: s if all(a["src"] is None and a["paused"] for a in s) else None)(
        page_eval(app, SOUNDS)), timeout=10, what="sound released") != []
    tray(desktop, app, "toggle_pause")
    wait_for(lambda: moving(motion(app)), timeout=10, what="the sprite moving after the second pause")


CHOOSE_PET = """
const ipc = window.__VELKAMO_IPC__;
const rid = await ipc.invoke('plugin:store|load', {path: %s, options: {autoSave: true}});
await ipc.invoke('plugin:store|delete', {rid, key: 'brisawen_selected_sprite'});
await ipc.invoke('plugin:store|set', {rid, key: 'brisawen_selected_pet', value: 'pip'});
await ipc.invoke('plugin:store|save', {rid});
return null;
"""


def lower_half(shot):
    """The screen below its middle, where the pet stands and walks (the tray is at the top)."""
    return shot.data[(H // 2) * shot.width * 3:]


def pet_pixels(shot):
    return sum(not close(shot.px(x, y), DESKTOP, 24) for y in range(H // 2, H, 2) for x in range(0, W, 2))


def changes_on_screen(desktop, seconds=1.0):
    a = lower_half(screenshot(desktop))
    time.sleep(seconds)
    return lower_half(screenshot(desktop)) != a


# What the page does over `ms` ms: the frames it works in (any animation frame or clip frame callback
# runs), the new frames of the sprite's clips, the sprite's moves, and whether the speech bubble showed meanwhile (a line the sprite says follows it
# about, which rightly makes the page busy). A frame is told by the time its callbacks are given.
PACE = """
const wrap = document.querySelector('[data-testid=sprite-layer]').firstElementChild;
const bubble = document.querySelector('.vlk-bubble');
const worked = new Set(), clip = new Set();
let moves = 0, go = true, talked = bubble?.dataset.visible === 'true';
const raf = window.requestAnimationFrame;
const rvfc = HTMLVideoElement.prototype.requestVideoFrameCallback;
const timed = (cb) => (t, ...rest) => { worked.add(t); return cb(t, ...rest); };
window.requestAnimationFrame = (cb) => raf.call(window, timed(cb));
HTMLVideoElement.prototype.requestVideoFrameCallback = function (cb) { return rvfc.call(this, timed(cb)); };
const watch = [
  [wrap, {attributes: true, attributeFilter: ['style']}, () => { moves++; }],
  [document.body, {subtree: true, childList: true, attributes: true, attributeFilter: ['data-visible']},
   () => { if (document.querySelector('.vlk-bubble[data-visible=true]')) talked = true; }],
].map(([el, what, note]) => { const o = new MutationObserver(note); o.observe(el, what); return o; });
for (const v of wrap.querySelectorAll('video')) {
  const next = () => rvfc.call(v, (t) => { if (!go) return; if (!v.paused) clip.add(t); next(); });
  next();
}
const t0 = performance.now();
await new Promise((r) => setTimeout(r, %d));
const seconds = (performance.now() - t0) / 1000;
go = false;
window.requestAnimationFrame = raf;
HTMLVideoElement.prototype.requestVideoFrameCallback = rvfc;
watch.forEach((o) => o.disconnect());
return {seconds, worked: worked.size, clip: clip.size, moves, talked};
"""


def behind(shot, box, x_from, x_to):
    """The points of the box between x_from and x_to that do not show the desktop (below the top rows,
    where a speech bubble's tail may reach)."""
    x0, y0, w, h = box
    return [(x, y) for y in range(y0 + 12, y0 + h, 4) for x in range(max(x0, x_from, 0), min(x0 + w, x_to, W), 4)
            if not close(shot.px(x, y), DESKTOP, 10)]


# One clip playing in the sprite and no cross-fade running: a switch of clips is over.
SWITCHED = """
const videos = [...document.querySelector('[data-testid=sprite-layer]').firstElementChild.querySelectorAll('video')];
return videos.filter((v) => !v.paused).length === 1 && document.getAnimations().length === 0;
"""


def near_the_clip(pace):
    return pace["clip"] * 1.25 + 2


def test_a_walk_makes_frames_at_the_clips_rate_and_leaves_no_trail(launch, profile, standin, desktop, tmp_path):
    app = signed_in(launch, profile, standin, {"followMouse": True})
    # Walks after the cursor from one side to the other (at 90 px/s) until one is measured while the
    # sprite says nothing (on a loaded machine it tells the user so now and then) and steps with its
    # clip's frames (a clip the loaded machine holds back hands the steps to animation frames).
    for attempt in range(5):
        start = sprite_now(app)
        left = start["cx"] > W / 2
        desktop.run("xdotool", "mousemove", "20" if left else str(W - 20), "150")
        wait_for(lambda: abs(sprite_now(app)["cx"] - start["cx"]) > 20, timeout=20, what="the sprite walking")
        # Past the switch to the walking clip (a cross-fade: the page is busy for a moment).
        wait_for(lambda: page_eval(app, SWITCHED), timeout=10, what="the walking clip alone")
        pace = page_eval(app, PACE % 1500)
        now = sprite_now(app)
        shot = screenshot(desktop)
        if not pace["talked"] and pace["moves"] <= near_the_clip(pace):
            break
        wait_still(app, timeout=30)
    else:
        raise AssertionError(f"no walk with the clip's frames and without a word: {pace}")
    # While only the sprite moves, the page works in its clip's frames, not in every animation frame
    # between them (60 a second; 15 to 17 clip frames): about one move each (and one more now and then,
    # where the clip starts again and the step falls to an animation frame).
    assert pace["moves"] >= 10, pace
    assert pace["worked"] <= near_the_clip(pace), pace

    # Mid-walk: where the sprite was shows the desktop again, a little behind it (the screen may be a
    # frame or two behind the page).
    shot.save_png(tmp_path / "mid-walk.png")
    first = (round(start["x"]), round(start["y"]), round(start["w"]), round(start["h"]))

    def trail(shot, sprite, slack):
        if left:
            return behind(shot, first, round(sprite["x"] + sprite["w"]) + slack, first[0] + first[2])
        return behind(shot, first, first[0], round(sprite["x"]) - slack)
    assert abs(now["cx"] - start["cx"]) > 60, (start, now)
    assert not trail(shot, now, 48)
    assert drawn(shot, (round(now["x"]) - 48, first[1], round(now["w"]) + 96, first[3])) > 0.05

    # Arrived: the sprite on screen where it stands, nothing where it walked.
    end = wait_still(app, timeout=30)
    assert abs(end["cx"] - start["cx"]) > 300, (start, end)
    # The screen catches up with the page.
    shot = wait_for(lambda: (lambda sh: sh if not trail(sh, end, 4) else None)(screenshot(desktop)), timeout=10,
                    interval=0.3, what="no trail where the sprite walked")
    shot.save_png(tmp_path / "after-walk.png")
    box = (max(0, round(end["x"])), round(end["y"]), round(end["w"]), round(end["h"]))
    assert drawn(shot, (box[0], box[1], min(box[2], W - box[0]), box[3])) > 0.15


def test_the_glb_pet_holds_still_while_paused_and_draws_again_after(launch, profile, standin, desktop, tmp_path):
    app = signed_in(launch, profile, standin)
    # The account's pet instead of a sprite: none chosen, none active on the service.
    standin.fail("/api/sprite/desktop/active", "not_found")
    page_eval(app, CHOOSE_PET % json.dumps(str(profile.data_dir / "auth.json")))
    app.reload()
    wait_for(lambda: (lambda s: s and s["status"] == "ready" and page_eval(
        app, "return !!document.querySelector('[data-testid=sprite-layer] canvas')"))(try_state(app)),
        timeout=60, what="the GLB pet loaded")
    assert page_eval(app, LISTEN) is True
    # It draws: animation frames, a picture that changes, the pet on screen.
    wait_for(lambda: motion(app)["frames"] > 0, timeout=20, what="the pet's frames")
    wait_for(lambda: changes_on_screen(desktop), timeout=20, interval=0.2, what="the pet moving on screen")
    shot = wait_for(lambda: (lambda sh: sh if pet_pixels(sh) > 150 else None)(screenshot(desktop)), timeout=20,
                    interval=0.5, what="the pet on screen")
    shot.save_png(tmp_path / "pet.png")

    # Paused from the tray: no animation frame at all, and not one pixel changes.
    tray(desktop, app, "toggle_pause")
    wait_for(lambda: tooltip(app) == "Velkamo · Paused", timeout=15, what="paused tooltip")
    assert wait_for(lambda: (lambda m: m if m == STILL_PAGE else None)(motion(app)), timeout=10,
                    what="a still page") == STILL_PAGE
    assert motion(app) == STILL_PAGE
    wait_for(lambda: not changes_on_screen(desktop, 0.3), timeout=10, interval=0.2, what="the screen settled")
    for _ in range(2):
        assert not changes_on_screen(desktop), "the paused pet's picture changed"
    shot = screenshot(desktop)
    shot.save_png(tmp_path / "paused.png")
    assert pet_pixels(shot) > 150, "the paused pet is gone from the screen"

    # Resumed: it draws and moves again, still on screen.
    tray(desktop, app, "toggle_pause")
    wait_for(lambda: tooltip(app) == "Velkamo · With you", timeout=15, what="normal tooltip")
    wait_for(lambda: motion(app)["frames"] > 0, timeout=10, what="the pet's frames again")
    wait_for(lambda: changes_on_screen(desktop), timeout=20, interval=0.2, what="the pet moving again")
    shot = screenshot(desktop)
    shot.save_png(tmp_path / "resumed.png")
    assert pet_pixels(shot) > 150


def emit_from_settings(app, dispatch_type, value):
    """Announces a change from the settings window the way its controls do."""
    settings_eval(app, """
await window.__VELKAMO_IPC__.invoke('plugin:event|emit', {event: 'settingWindowToPetOverlay',
  payload: {message: 'setting-changed', dispatchType: %s, value: %s}});""" % (json.dumps(dispatch_type),
                                                                             json.dumps(value)))


def overlay_setting(app, key):
    return page_eval(app, f"return window.__velkamoBehavior.settings().{key}")


def test_settings_window_changes_reach_the_running_overlay_and_a_new_session_reloads_it(launch, profile, standin,
                                                                                       desktop):
    app = signed_in(launch, profile, standin)
    page_eval(app, "window.__sameRun = true; return null")
    open_settings(app)

    # The roaming switch, clicked in the settings window.
    assert overlay_setting(app, "allowRoaming") is False
    show_tab(app, 1)
    switch = "document.querySelector('[data-row=roaming] input[type=checkbox]')"
    wait_for(lambda: settings_eval(app, f"return !!{switch}"), timeout=20, what="roaming switch")
    settings_eval(app, f"{switch}.click()")
    wait_for(lambda: overlay_setting(app, "allowRoaming") is True, timeout=15, what="roaming on in the overlay")

    # Size: the sprite grows at once; an out-of-range size is brought into range.
    emit_from_settings(app, "Change pet scale", 1.2)
    wait_for(lambda: abs(sprite_now(app)["w"] - 260 * 1.2) < 1, timeout=15, what="larger sprite")
    emit_from_settings(app, "Change pet scale", 40)
    wait_for(lambda: abs(sprite_now(app)["w"] - 260 * 2) < 1, timeout=15, what="largest sprite")
    assert sprite_now(app)["bottom"] == pytest.approx(GROUND, abs=1)
    # Volume, and a malformed one that is dropped.
    emit_from_settings(app, "Change sfx volume", 0.25)
    wait_for(lambda: overlay_setting(app, "sfxVolume") == 0.25, timeout=15, what="sound volume")
    emit_from_settings(app, "Change sfx volume", "loud")
    emit_from_settings(app, "Change voice volume", -3)
    wait_for(lambda: overlay_setting(app, "voiceVolume") == 0, timeout=15, what="voice volume clamped")
    assert overlay_setting(app, "sfxVolume") == 0.25
    assert page_eval(app, "return window.__sameRun === true") is True

    # Signing out announces a change of the active sprite: the overlay reloads to the pill.
    sign_out(app)
    s = wait_status(app, "needs-activation")
    assert s["pill"]["text"] == "Velkamo · Sign in" and not s["layerShown"]
    assert page_eval(app, "return window.__sameRun === undefined") is True





CLIP_AT_ITS_END = """
// Takes the shown clip to its last 0.1 s: what happens when it ends? (null when no clip plays.)
const v = [...document.querySelectorAll('[data-testid=sprite-layer] video')]
  .find((el) => el.style.opacity === '1' && !el.paused && el.duration > 0.5);
if (!v) return null;
const src = v.src;
const ended = new Promise((r) => v.addEventListener('ended', () => r('ended'), {once: true}));
v.currentTime = v.duration - 0.1;
// A loaded machine decodes slowly from the key frame before the end.
const got = await Promise.race([ended, new Promise((r) => setTimeout(() => r('no end'), 15000))]);
await new Promise((r) => setTimeout(r, 500));
if (v.src !== src || v.style.opacity !== '1') return null;
return {got, loop: v.loop, paused: v.paused, restarted: v.currentTime < v.duration - 0.1};
"""

PAUSE_AS_CLIPS_START_OVER = """
// The tray's "toggle_pause" as the program delivers it, sent as soon as the clip starts over and again
// 20 to 320 ms later: the sprite is held and let go right as its clip goes back to the start. Returns at
// once; window.__pauses counts the rounds, window.__loopingStarts the starts of elements (clips, the
// sound) that would loop by themselves.
const ipc = window.__VELKAMO_IPC__;
const toggle = () => ipc.dispatch('tray-command', JSON.stringify('toggle_pause'));
window.__pauses = 0;
window.__loopingStarts = 0;
const play = HTMLMediaElement.prototype.play;
HTMLMediaElement.prototype.play = function () {
  if (this.loop) window.__loopingStarts++;
  return play.call(this);
};
let busy = false;
const onSeeking = () => {
  if (busy || window.__pauses >= %d) return;
  busy = true;
  toggle();
  setTimeout(() => { toggle(); window.__pauses++; busy = false; }, 20 + Math.random() * 300);
};
for (const v of document.querySelectorAll('[data-testid=sprite-layer] video')) v.addEventListener('seeking', onSeeking);
return true;
"""


def test_clips_and_the_looping_sound_start_over_by_hand_and_the_page_answers_through_pauses_as_they_do(
        launch, profile, standin, desktop):
    app = signed_in(launch, profile, standin)
    wait_for(lambda: moving(motion(app)), timeout=20, what="the sprite moving")

    # WebKitGTK loops a looping element with seeks that do not flush, and pausing the element while one
    # is on its way freezes the page: no clip loops by itself, the page starts it again when it ends.
    end = wait_for(lambda: page_eval(app, CLIP_AT_ITS_END), timeout=30, what="a clip taken to its end")
    assert end == {"got": "ended", "loop": False, "paused": False, "restarted": True}

    # Held and let go as the clip starts over, again and again: the page keeps answering.
    rounds = 10
    assert page_eval(app, PAUSE_AS_CLIPS_START_OVER % rounds) is True
    try:
        wait_for(lambda: page_eval(app, "return window.__pauses") >= rounds, timeout=120, interval=1,
                 what="paused and resumed as the clip starts over")
    except Exception as e:
        raise AssertionError(f"the overlay page stopped answering while paused and resumed: {e!r}") from e
    assert page_eval(app, "return window.__loopingStarts") == 0
    wait_for(lambda: tooltip(app) == "Velkamo · With you", timeout=15, what="moving again")
    wait_for(lambda: moving(motion(app)), timeout=15, what="the sprite moving after the pauses")


# What a clip URL may answer instead of a clip, and the error the load ends with.
BAD_CLIP_BODIES = [
    ("html_page", "asset download refused: not a video (text/html)"),
    ("random_bytes", "asset download refused: not a WebM or MP4 video"),
    ("png_image", "asset download refused: not a video (image/png)"),
    ("empty_body", "asset download returned empty body"),
]


@pytest.mark.parametrize("busy", [False, True], ids=["idle machine", "every core busy"])
def test_a_first_clip_that_is_no_video_fails_the_load_and_the_page_keeps_answering(launch, profile, standin,
                                                                                   desktop, busy):
    app = signed_in(launch, profile, standin)
    cache = profile.app_config_dir / "sprite-cache"
    with every_core_busy() if busy else nullcontext():
        for mode, message in BAD_CLIP_BODIES:
            # The first clip is fetched afresh as the page starts again.
            shutil.rmtree(cache, ignore_errors=True)
            standin.control("reset")
            standin.fail("/media/mochi/idle.webm", mode)
            page_eval(app, "window.__before = true; setTimeout(() => location.reload(), 0); return null")
            s = wait_for(lambda: after_reload(app, "error"), timeout=120, what=f"the load failing on {mode}")
            assert message in s["statusBox"], (mode, s)
            # Nothing of the body reached a media element, nor the cache.
            assert page_eval(app, "return document.querySelectorAll('video[src], audio[src]').length") == 0, mode
            assert not (list(cache.glob("*_idle.webm")) if cache.exists() else []), mode
            # The page answers on, a few seconds later too, with the error and its Retry.
            t0 = page_eval(app, "return performance.now()")
            wait_for(lambda: page_eval(app, "return performance.now()") > t0 + 3000, timeout=60, interval=0.5,
                     what=f"the page answering after {mode}")
            assert state(app)["status"] == "error"
        # With the clip served again, Retry brings the sprite back.
        standin.control("reset")
        page_eval(app, "document.querySelector('.vlk-status-box button').click(); return null")
        wait_status(app, "ready", timeout=120)


WALK_SOUND_S = 1.071
# Notes each sound element the page starts, and the walk sound's progress.
# A sprite's runtime and its sound player (`S` the renderers, `%s` the manifest) on a
# host of their own, wired as the overlay wires its sprite's sound.
SPRITE_WITH_SOUND = """
const host = document.createElement('div');
Object.assign(host.style, {position: 'fixed', inset: '0', pointerEvents: 'none'});
document.body.append(host);
const manifest = S.parseSpriteManifest(%s);
const sfx = S.createSfxPlayer();
sfx.configure(manifest);
sfx.setVolume(0.6);
const rt = new S.SpriteRuntime(host, {onActionChange: (k) => sfx.onAction(k), onPlaybackCheck: (now) => sfx.checkLoop(now)});
"""
WALK_WITH_SOUND = """
const S = await window.__velkamoSprites();
window.__audios = [];
const play = HTMLMediaElement.prototype.play;
HTMLMediaElement.prototype.play = function (...args) {
  if (this.tagName === 'AUDIO' && !window.__audios.includes(this)) window.__audios.push(this);
  return play.apply(this, args);
};
""" + SPRITE_WITH_SOUND + """
window.__rt = rt;
await rt.load(manifest);
rt.play('walk');
window.__walkFrom = performance.now();
return null;
"""
WALK_SOUND = """
const a = window.__audios[window.__audios.length - 1];
return a ? {src: a.getAttribute('src'), t: a.currentTime, paused: a.paused, elements: window.__audios.length,
            since: (performance.now() - window.__walkFrom) / 1000} : null;"""


def test_a_looping_sound_still_advances_after_ten_rounds_with_every_core_busy(launch, profile, standin, desktop):
    # A signed-out overlay: the only sound is the walk of the sprite the test puts on it.
    app = start(launch, profile, standin)
    wait_status(app, "needs-activation")
    wait_for(lambda: page_eval(app, "return !!window.__velkamoSprites"), timeout=20, what="sprite renderers")
    manifest = standin.get("/api/sprite/mochi/manifest")
    with every_core_busy():
        page_eval(app, WALK_WITH_SOUND % json.dumps(manifest))
        wait_for(lambda: (page_eval(app, WALK_SOUND) or {}).get("t", 0) > 0, timeout=60, what="the walk sound playing")
        wait_for(lambda: page_eval(app, WALK_SOUND)["since"] >= 10 * WALK_SOUND_S, timeout=120, interval=0.5,
                 what="ten lengths of the walk sound")
        first = page_eval(app, WALK_SOUND)

        def advanced():
            now = page_eval(app, WALK_SOUND)
            return now if not now["paused"] and (now["elements"], now["t"]) != (first["elements"], first["t"]) else None
        # A sound left at its end is started afresh within about two seconds of the watchdog's beat.
        now = wait_for(advanced, timeout=30, interval=0.2, what="the walk sound advancing after ten rounds")
        assert now["src"].endswith("/sfx/walk.mp3"), now
    print("walk sound after ten of its lengths:", first, now)
