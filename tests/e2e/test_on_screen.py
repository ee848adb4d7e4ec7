"""Everything on screen inside the monitor and readable, in English, Chinese and
Japanese, on a 1920x1080 X display with xfwm4 compositing and a 40 px panel
along the bottom: the context menu opened on the sprite at the floor line and
at the four corners, the speech bubble at both edges, the stats and chat
panels, and every tab of the settings window. Each view is saved as a
screenshot of the root window (VELKAMO_SCREENSHOTS=DIR keeps them) and
checked in the page: each element's box lies inside the monitor's work area
and no text overflows its box."""
from __future__ import annotations

import json
import os
import signal
import time
from pathlib import Path

import pytest

from desktop import children, paint_desktop, process_name, screenshot, steady_screenshot
from harness import Display, scaled, wait_for
from test_account import DEMO_EMAIL, open_settings, show_tab, sign_in_with_password
from test_commands import activate_window, active_window, start_client, start_panel
from test_overlay import hover, page_eval, state, try_state, wait_status
from test_pages_frame import write_settings
from test_sprite import standin  # noqa: F401  (the fixture)

W, H = 1920, 1080
PANEL = 40
WORK = (0, 0, W, H - PANEL)
GROUND = H - 100
DESKTOP = (40, 90, 160)
STILL = {"allowRoaming": False, "followMouse": False, "followMouseGaze": False, "allowReminders": False,
         "windowPerch": True}

# The rows as each language labels them (the texts the user sees; a disabled row in brackets).
LAST_ROW = {"en": "Switch sprite / Settings", "zh": "切换精灵 / 设置", "ja": "ルモの切り替え / 設定"}

# What the page checks: every given element (and all inside it) lies inside `area`, nothing inside sticks out
# of the element, and no element holding text has more text than room (scrollWidth / scrollHeight against
# its box). In Japanese, no katakana word is split across two lines and no line holds a single character.
CHECK = r"""
const [selectors, area, clipToRoot] = ARGS;
const problems = [];
const round = (r) => [r.left, r.top, r.width, r.height].map((v) => Math.round(v));
const name = (el) => el.tagName.toLowerCase() + (el.className && typeof el.className === 'string'
  ? '.' + el.className.trim().split(/\s+/).join('.') : '') + (el.textContent ? ' "' + el.textContent.trim().slice(0, 30) + '"' : '');
const shown = (el) => { const s = getComputedStyle(el); const r = el.getBoundingClientRect();
  return s.display !== 'none' && s.visibility !== 'hidden' && r.width > 0 && r.height > 0; };
const ownText = (el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.data.trim() !== '');
const lines = (node) => {
  // Groups the text node's characters by the line they are drawn on.
  const out = []; const range = document.createRange(); let top = null, line = '';
  for (let i = 0; i < node.data.length; i++) {
    range.setStart(node, i); range.setEnd(node, i + 1);
    const r = range.getClientRects()[0];
    if (!r) continue;
    if (top !== null && Math.abs(r.top - top) > r.height / 2) { out.push(line); line = ''; }
    top = r.top; line += node.data[i];
  }
  if (line) out.push(line);
  return out;
};
const checked = [];
for (const sel of selectors) {
  for (const root of document.querySelectorAll(sel)) {
    if (!shown(root)) continue;
    checked.push(sel);
    const rb = root.getBoundingClientRect();
    const [ax, ay, aw, ah] = area;
    if (rb.left < ax - 0.5 || rb.top < ay - 0.5 || rb.right > ax + aw + 0.5 || rb.bottom > ay + ah + 0.5)
      problems.push(`${sel} ${JSON.stringify(round(rb))} is not inside ${JSON.stringify(area)}`);
    for (const el of [root, ...root.querySelectorAll('*')]) {
      if (!shown(el)) continue;
      const b = el.getBoundingClientRect();
      if (el !== root && clipToRoot && (b.left < rb.left - 0.5 || b.right > rb.right + 0.5))
        problems.push(`${name(el)} ${JSON.stringify(round(b))} sticks out of ${sel} ${JSON.stringify(round(rb))}`);
      const s = getComputedStyle(el);
      // A field's text is its value, which it scrolls rather than shows whole.
      if (el.tagName === 'INPUT' && el.value && el.scrollWidth > el.clientWidth + 1)
        problems.push(`${name(el)} "${el.value}": ${el.scrollWidth} px of text in ${el.clientWidth}`);
      if (!ownText(el) || s.display === 'inline') continue;
      if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) {
        // More to scroll than room: from the text, or only from a decoration (a bubble's tail)?
        const range = document.createRange(); range.selectNodeContents(el);
        const out = [...range.getClientRects()].filter((r) => r.width > 0 && (r.left < b.left - 1 || r.right > b.right + 1
          || r.top < b.top - 1 || r.bottom > b.bottom + 1));
        if (out.length || s.overflow !== 'visible')
          problems.push(`${name(el)}: text of ${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight}`);
      }
      if (document.documentElement.lang !== 'ja') continue;
      for (const n of el.childNodes) {
        if (n.nodeType !== 3 || !n.data.trim()) continue;
        const ls = lines(n);
        if (ls.length < 2) continue;
        for (let i = 1; i < ls.length; i++) {
          const before = ls[i - 1], after = ls[i];
          if (/[\u30a1-\u30fa\u30fc]$/.test(before) && /^[\u30a1-\u30fa\u30fc]/.test(after))
            problems.push(`${name(el)}: a katakana word is split: ${JSON.stringify(ls)}`);
        }
        if ([...ls[ls.length - 1].trim()].length === 1)
          problems.push(`${name(el)}: a single character alone on the last line: ${JSON.stringify(ls)}`);
      }
    }
  }
}
return {checked, problems};
"""


def check(app, selectors, area, window="main", clip_to_root=True):
    script = CHECK.replace("ARGS", json.dumps([selectors, list(area), clip_to_root]))
    out = app.eval(script, window=window, timeout=60)
    assert set(out["checked"]) == set(selectors), f"not on screen: {set(selectors) - set(out['checked'])}"
    assert not out["problems"], "\n".join(out["problems"])


@pytest.fixture
def display():
    d = Display(W, H)
    yield d
    d.close()


@pytest.fixture
def desktop(display):
    display.start_wm(compositing=True)
    paint_desktop(display.name, DESKTOP)
    start_panel(display, 0, W, PANEL)
    return display


@pytest.fixture
def shots(tmp_path):
    """Where the screenshots go: VELKAMO_SCREENSHOTS=DIR keeps them there."""
    keep = os.environ.get("VELKAMO_SCREENSHOTS")
    if not keep:
        return tmp_path
    Path(keep).mkdir(parents=True, exist_ok=True)
    return Path(keep)


# The page has drawn what it laid out.
FRAMES = """
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return null"""


def shoot(desktop, shots, name, app=None, window="main"):
    if app:
        app.eval(FRAMES, window=window, timeout=60)
    # The sprite's idle clip keeps the screen changing, so it never settles whole: a short wait lets the
    # compositor bring what the page drew, without waiting out the long time-out on every view.
    steady_screenshot(desktop, timeout=1.0).save_png(shots / f"{name}.png")


def sprite(app):
    return state(app)["sprite"]


def wait_still(app, want=None, timeout=30):
    """Until the sprite has stopped moving (and `want` holds for it)."""
    def still():
        a = try_state(app)
        time.sleep(scaled(0.3))  # long enough for a slow page to show a move
        b = try_state(app)
        if a and b and a["sprite"] and a["sprite"] == b["sprite"] and (want is None or want(b["sprite"])):
            return b["sprite"]
        return None
    try:
        return wait_for(still, timeout=timeout, what="sprite standing still")
    except TimeoutError as e:
        raise AssertionError(f"the sprite did not come to rest as wanted: {try_state(app)}") from e


def signed_in(launch, profile, standin, language):
    write_settings(profile, {"language": language, **STILL})
    app = launch(env={**standin.env(), "LANG": "en_US.UTF-8"})
    wait_for(lambda: app.info()["inner"][2:] == [W, H], timeout=20, what="overlay covering the screen")
    wait_status(app, "needs-activation")
    open_settings(app)
    app.eval(f"localStorage.setItem('language', {json.dumps(language)}); return null", window="setting")
    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    wait_status(app, "ready")
    app.window_action("close", window="setting")
    wait_for(lambda: "setting" not in app.windows(), timeout=20, what="settings window closed")
    wait_still(app, lambda s: abs(s["bottom"] - GROUND) < 1)
    return app


def at(s, fx, fy):
    return round(s["x"] + s["w"] * fx), round(s["y"] + s["h"] * fy)


MENU_SHOWN = """const m = document.querySelector('[data-testid=context-menu]');
return !!m && getComputedStyle(m).visibility === 'visible'"""


def open_menu(app, desktop, point):
    # Under load the pointer loop may not have let the window take the mouse yet when the click comes.
    for attempt in range(3):
        hover(app, desktop, *point)
        desktop.run("xdotool", "click", "3")
        try:
            wait_for(lambda: page_eval(app, MENU_SHOWN), timeout=10, what="context menu")
            return menu_box(app)
        except TimeoutError:
            if attempt == 2:
                raise


def menu_box(app):
    return page_eval(app, """const r = document.querySelector('[data-testid=context-menu]').getBoundingClientRect();
return [r.left, r.top, r.width, r.height];""")


def row_text(app, item):
    """A menu row's label as the user reads it (without the phrase marks of Japanese text)."""
    return page_eval(app, f"return document.querySelector('[data-item={item}]').textContent.replaceAll('\\u200b', '')")


def click_row(app, desktop, label):
    """Moves onto the menu row with this label and clicks it, as a user does."""
    r = page_eval(app, """
const b = [...document.querySelectorAll('[data-testid=context-menu] button')]
  .find((el) => el.textContent.replaceAll('\u200b', '') === %s);
if (!b) return null;
const r = b.getBoundingClientRect();
return [r.x + r.width / 2, r.y + r.height / 2];""" % json.dumps(label))
    assert r, f"no row {label!r} in {state(app)['menu']}"
    hover(app, desktop, round(r[0]), round(r[1]))
    desktop.run("xdotool", "click", "1")
    wait_for(lambda: not state(app)["menu"], timeout=15, what=f"menu closed after {label!r}")


def close_menu(app, desktop):
    hover(app, desktop, W // 2, 20, takes=False)
    wait_for(lambda: not state(app)["menu"], timeout=15, what="menu closed")


def drag_to(app, desktop, x):
    """Drags the sprite sideways along the floor and lets it go there."""
    s = sprite(app)
    grip = at(s, 0.5, 0.6)
    hover(app, desktop, *grip)
    desktop.run("xdotool", "mousedown", "1")
    for i in range(1, 11):
        desktop.run("xdotool", "mousemove", str(round(grip[0] + (x - grip[0]) * i / 10)), str(grip[1]))
        time.sleep(0.05)
    desktop.run("xdotool", "mouseup", "1")
    return wait_still(app, lambda s: abs(s["bottom"] - GROUND) < 1)


MENU_ITEMS = ["[data-testid=context-menu]"]


def menu_at(app, desktop, shots, lang, where, point):
    box = open_menu(app, desktop, point)
    check(app, MENU_ITEMS, WORK)
    shoot(desktop, shots, f"{lang}-menu-{where}", app)
    close_menu(app, desktop)
    return box


def feed_bubble(app, desktop, s):
    """The bubble of "Give water", from the menu, as a user gets it."""
    open_menu(app, desktop, at(s, 0.5, 0.6))
    click_row(app, desktop, row_text(app, "feedWater"))
    return wait_for(lambda: page_eval(app, """const b = document.querySelector('[data-testid=speech-bubble]');
if (!b || b.dataset.visible !== 'true' || getComputedStyle(b).opacity !== '1') return null;
const r = b.getBoundingClientRect();
return {box: [r.left, r.top, r.width, r.height], tail: r.left + parseFloat(getComputedStyle(b, '::after').left)};"""),
                    timeout=15, what="bubble")


@pytest.mark.parametrize("lang", ["en", "zh", "ja"])
def test_menu_bubble_panels_and_settings_lie_inside_the_monitor_and_their_text_fits(launch, profile, standin,
                                                                                   desktop, shots, lang):
    app = signed_in(launch, profile, standin, lang)

    # The menu on the sprite at the floor line: it opens above the cursor, whole and above the panel.
    s = sprite(app)
    point = at(s, 0.5, 0.9)
    box = menu_at(app, desktop, shots, lang, "floor", point)
    assert box[1] + box[3] <= point[1] + 1 and box[1] + box[3] <= H - PANEL

    # The stats panel at the floor line.
    hover(app, desktop, *at(s, 0.5, 0.6))
    desktop.run("xdotool", "click", "1")
    wait_for(lambda: state(app)["stats"], timeout=15, what="stats panel")
    wait_for(lambda: page_eval(app, "return !!document.querySelector('[data-testid=stats-hearts]')"), timeout=15,
             what="stats figures")
    check(app, ["[data-testid=stats-panel]"], WORK)
    shoot(desktop, shots, f"{lang}-stats", app)

    # Each side in turn: the sprite dragged to that end of the floor, then perched on a window whose top edge
    # lies near the top of the screen. At the bottom corner the menu opens above the cursor, at the top corner
    # below it, and on the right to its left; the bubble and the stats panel stay inside with their tails over
    # the sprite.
    for side, x in (("left", 0), ("right", W - 1)):
        s = drag_to(app, desktop, x)
        point = at(s, 0.2 if side == "left" else 0.8, 0.95)
        box = menu_at(app, desktop, shots, lang, f"bottom-{side}", point)
        assert box[1] + box[3] <= point[1] + 1
        if side == "right":
            assert box[0] + box[2] <= point[0] + 1
        bubble = feed_bubble(app, desktop, s)
        check(app, ["[data-testid=speech-bubble]"], (0, 0, W, H))
        assert abs(bubble["tail"] - (s["x"] + s["w"] / 2)) <= 20, (bubble, s)
        shoot(desktop, shots, f"{lang}-bubble-{side}", app)
        hover(app, desktop, *at(s, 0.5, 0.6))
        desktop.run("xdotool", "click", "1")
        wait_for(lambda: state(app)["stats"], timeout=15, what="stats panel")
        check(app, ["[data-testid=stats-panel]"], WORK)
        shoot(desktop, shots, f"{lang}-stats-{side}", app)

        xid = start_client(desktop, f"perch-{side}", "normal", 0 if side == "left" else W - 700, 300, 700, 400)
        activate_window(desktop, xid)
        s = wait_still(app, lambda s: s["bottom"] < 400 and (s["cx"] < 300 if side == "left" else s["cx"] > W - 300))
        point = at(s, 0.2 if side == "left" else 0.8, 0.15)
        box = menu_at(app, desktop, shots, lang, f"top-{side}", point)
        # The clicks on the sprite left the keyboard with the user's window, which the sprite still stands on.
        assert active_window(desktop) == xid
        assert abs(sprite(app)["bottom"] - s["bottom"]) < 1
        assert box[1] >= point[1] - 1
        if side == "right":
            assert box[0] + box[2] <= point[0] + 1
        desktop.run("xdotool", "windowkill", str(xid), check=False)
        s = wait_still(app, lambda s: abs(s["bottom"] - GROUND) < 1)

    # The chat panel, opened from the menu (on the left of a sprite at the right end of the floor).
    open_menu(app, desktop, at(s, 0.5, 0.6))
    click_row(app, desktop, row_text(app, "chat"))
    wait_for(lambda: page_eval(app, "return document.activeElement?.dataset.testid") == "chat-input", timeout=15,
             what="chat input")
    # The chat asks for the keyboard: what the user types lands in its field.
    wait_for(lambda: active_window(desktop) == app.info()["xid"], timeout=15, what="overlay taking the keyboard")
    desktop.run("xdotool", "type", "--delay", "30", "hi")
    wait_for(lambda: page_eval(app, "return document.querySelector('[data-testid=chat-input]').value") == "hi",
             timeout=15, what="typed text in the chat field")
    check(app, ["[data-testid=chat-panel]"], WORK)
    shoot(desktop, shots, f"{lang}-chat", app)
    page_eval(app, "document.querySelector('[data-testid=chat-panel] button').click(); return null")

    # The last row of the menu, clicked with the mouse: the settings window opens, and each of its tabs fits.
    s = sprite(app)
    open_menu(app, desktop, at(s, 0.5, 0.9))
    click_row(app, desktop, LAST_ROW[lang])
    wait_for(lambda: "setting" in app.windows(), timeout=20, what="settings window from the menu's last row")
    app.wait_ready(window="setting")
    inner = app.info("setting")["inner"]
    assert inner[0] >= 0 and inner[1] >= 0 and inner[0] + inner[2] <= W and inner[1] + inner[3] <= H
    try:
        wait_for(lambda: app.eval("return !!document.querySelector('.vlk-nav-item')", window="setting"), timeout=30,
                 what="the settings page")
    except TimeoutError as e:
        raise AssertionError(app.eval("return location.href + ' ' + document.body.innerHTML.slice(0, 1500)",
                                      window="setting")) from e
    for tab, name in ((0, "my-sprites"), (1, "settings"), (2, "products"), (3, "about")):
        show_tab(app, tab)
        wait_for(lambda: app.eval("return !document.querySelector('.vlk-spinner') && "
                                  "!!document.querySelector('.vlk-panel')", window="setting"),
                 timeout=20, what=f"tab {name} loaded")
        check(app, [".vlk-titlebar", ".vlk-sidebar", ".vlk-panel"], (0, 0, inner[2], 10 ** 6), window="setting")
        shoot(desktop, shots, f"{lang}-settings-{name}", app, window="setting")
        if name == "settings":
            app.eval("document.querySelector('[data-row=language]').scrollIntoView({block: 'center'}); return null",
                     window="setting")
            shoot(desktop, shots, f"{lang}-settings-language", app, window="setting")



CLICK_BOXES = """
const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
const b = document.querySelector('[data-testid=speech-bubble]');
const p = document.querySelector('[data-testid=stats-panel]');
if (!b || !p || b.dataset.visible !== 'true' || getComputedStyle(b).opacity !== '1') return null;
return {bubble: box(b), panel: box(p), text: b.textContent,
        tail: b.getBoundingClientRect().left + parseFloat(getComputedStyle(b, '::after').left)};"""


def click_sprite(app, desktop, s):
    """A click on the sprite, as a user gives it: its line in the bubble and the stats panel, both shown."""
    # What an earlier click showed has gone first (each hides 5 s after it came).
    wait_for(lambda: (lambda v: not v["stats"] and not (v["bubble"] or {}).get("visible"))(state(app)), timeout=30,
             what="the earlier click's bubble and panel hidden")
    hover(app, desktop, *at(s, 0.5, 0.6))
    desktop.run("xdotool", "click", "1")
    return wait_for(lambda: page_eval(app, CLICK_BOXES), timeout=15, what="the click's bubble and the stats panel")


def inside(box, area):
    x, y, w, h = box
    ax, ay, aw, ah = area
    return x >= ax - 0.5 and y >= ay - 0.5 and x + w <= ax + aw + 0.5 and y + h <= ay + ah + 0.5


def apart(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax + aw <= bx or bx + bw <= ax or ay + ah <= by or by + bh <= ay


@pytest.mark.parametrize("lang", ["en", "zh", "ja"])
def test_the_clicks_line_stands_above_the_stats_panel_it_opens(launch, profile, standin, desktop, shots, lang):
    app = signed_in(launch, profile, standin, lang)
    # On the floor line, then perched on a window near the top of the screen, where the panel has no room
    # above the sprite and moves down under the bubble.
    s = drag_to(app, desktop, 0)
    for where in ("floor", "high"):
        if where == "high":
            xid = start_client(desktop, "perch-high", "normal", 0, 300, 700, 400)
            activate_window(desktop, xid)
            s = wait_still(app, lambda s: s["bottom"] < 400 and s["cx"] < 300)
        # Read at once: the panel hides 5 s after the click.
        boxes = click_sprite(app, desktop, s)
        for name in ("bubble", "panel"):
            assert inside(boxes[name], WORK), (where, name, boxes)
        assert apart(boxes["bubble"], boxes["panel"]), (where, boxes)
        assert boxes["bubble"][1] < boxes["panel"][1], (where, boxes)
        assert abs(boxes["tail"] - (s["x"] + s["w"] / 2)) <= 20, (where, boxes, s)
        shoot(desktop, shots, f"{lang}-click-{where}", app)


PAPER = (0xFF, 0xF8, 0xE8)


def web_processes(pid):
    return {c for c in children(pid) if process_name(c).startswith("WebKitWebProces")}


def test_the_settings_window_shows_its_page_colour_from_the_first_frame_until_the_page_draws(launch, profile):
    """While the settings window's web process starts (held still here, as a busy machine holds it for
    seconds), the window shows the page's paper: no grey toolkit background, no white web view."""
    small = Display(1280, 800)
    try:
        small.start_wm(compositing=True)
        app = launch(env={"LANG": "en_US.UTF-8"}, disp=small)
        old = web_processes(app.proc.pid)
        assert app.invoke("open_settings_window") == {"ok": None}
        (new,) = wait_for(lambda: web_processes(app.proc.pid) - old or None, timeout=20, what="its web process")
        os.kill(new, signal.SIGSTOP)
        try:
            wait_for(lambda: "setting" in app.windows() and app.info("setting")["visible"], timeout=20,
                     what="settings window shown")
            x, y, w, h = app.info("setting")["inner"]

            def off_paper():
                shot = screenshot(small)
                samples = [shot.px(x + dx, y + dy) for dx in range(10, w - 10, 97) for dy in range(10, h - 10, 61)]
                return shot, samples, [p for p in samples if any(abs(c - want) > 6 for c, want in zip(p, PAPER))]
            # Once the window manager has shown it (a moment after it is mapped).
            try:
                wait_for(lambda: not off_paper()[2], timeout=5, interval=0.2, what="the paper colour")
            except TimeoutError:
                pass
            shot, samples, wrong = off_paper()
            shot.save_png(Path(profile.root) / "settings-waiting.png")
            assert not wrong, f"{len(wrong)} of {len(samples)} points show another colour: {wrong[:5]}"
        finally:
            os.kill(new, signal.SIGCONT)
        app.wait_ready(window="setting")
        wait_for(lambda: app.eval("return !!document.querySelector('.vlk-titlebar')", window="setting"), timeout=30,
                 what="the page")
    finally:
        small.close()


def test_the_sign_in_pill_from_a_far_saved_place_lands_whole_on_this_monitor(launch, desktop, shots):
    app = launch(env={"LANG": "en_US.UTF-8"})
    pill = "return document.querySelector('[data-testid=sign-in-pill]')?.getBoundingClientRect().toJSON() ?? null"
    wait_for(lambda: app.eval(pill), timeout=30, what="sign-in pill")
    # Saved on a larger monitor; the page starts again with it.
    app.eval("localStorage.setItem('velkamo_pill_pos', JSON.stringify({x: 5000, y: 5000})); window.__before = true;"
             "setTimeout(() => location.reload(), 50); return null")

    def reloaded():
        try:
            return app.eval("return window.__before ? null : (" + pill[len("return "):] + ")", timeout=5)
        except Exception:
            return None  # the page is on its way
    box = wait_for(reloaded, timeout=30, what="the pill after the page started again")
    assert box["width"] > 150, box
    assert (box["right"], box["bottom"]) == (pytest.approx(W - 4, abs=0.5), pytest.approx(H - 4, abs=0.5)), box
    check(app, ["[data-testid=sign-in-pill]"], (0, 0, W, H))
    shoot(desktop, shots, "pill-restored", app)
