"""Start-up files, the overlay, the settings window and the tray, on the real
program under Xvfb with xfwm4 (compositing) and trayer as the tray host."""
import json
import os
import re
import shutil
import signal
import subprocess
import time
from collections import Counter
from pathlib import Path

import pytest

from desktop import pointer_on, screenshot, steady_screenshot, takes_mouse
from harness import BINARY, holds_for, wait_for

DEFAULT_APP = {
    "allowAutoStartUp": False, "allowPetInteraction": True, "allowReminders": True, "allowRoaming": True,
    "allowTelemetry": True, "anniversary": "", "birthday": "", "customReminderMins": 0,
    "customReminderText": "", "followMouse": False, "followMouseGaze": True, "homeX": None,
    "hourlyChime": False, "language": "auto", "lockPosition": False, "monitorIndex": 0, "nickname": "",
    "personality": "normal", "petOpacity": 1, "petScale": 0.7, "secondSpriteId": None, "sfxVolume": 0.6,
    "speakLines": False, "theme": "dark", "voiceVolume": 0.8, "weatherCity": "", "windowPerch": False,
}

EN = {"LC_ALL": "", "LC_MESSAGES": "", "LANG": "en_US.UTF-8"}
ZH = {"LC_ALL": "", "LC_MESSAGES": "", "LANG": "zh_CN.UTF-8"}
# A locale every machine has, so GTK adds no warning about a missing one.
C_UTF8 = {"LC_ALL": "", "LC_MESSAGES": "", "LANG": "C.UTF-8"}

LISTEN = """
    window.__seen = [];
    const ipc = window.__VELKAMO_IPC__;
    const id = ipc.addListener('tray-command', p => window.__seen.push(p));
    await ipc.invoke('plugin:event|listen', {event: 'tray-command', handler: id});
    return true;
"""


def store_form(doc):
    return json.dumps(doc, indent=2, ensure_ascii=False)


def docked(app):
    return wait_for(lambda: next((t for t in app.trays() if t["embedded"] and t["xid"]), None), 15,
                    what="tray icon docked")


def click_icon(display, app, button, repeat=1):
    tray = docked(app)
    display.run("xdotool", "mousemove", "--window", str(tray["xid"]), "8", "8")
    # Where the pointer just was (on the sprite, on its menu) the overlay takes the whole screen's mouse until
    # its pointer loop sees the pointer gone: a hand is never on the icon sooner, a jump of the pointer is.
    wait_for(lambda: pointer_on(display, tray["xid"]), 10, what="a press on the tray icon reaching it")
    display.run("xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button))


def menu_open(app):
    return app.trays()[0]["menu_open"]


def choose(display, app, item_id):
    """Opens the menu with a right click and picks the item with the keyboard."""
    click_icon(display, app, 3)
    wait_for(lambda: menu_open(app), 5, what="tray menu")
    items = [e["id"] for e in app.trays()[0]["menu"] if not e.get("separator")]
    display.run("xdotool", "key", "--delay", "40", *(["Down"] * (items.index(item_id) + 1)), "Return")


@pytest.fixture
def desktop(display):
    display.start_wm()
    display.start_tray()
    return display


def test_first_start_writes_the_default_files_and_a_second_start_writes_none(launch, profile, desktop):
    app = launch(env=EN)
    settings = profile.data_dir / "settings.json"
    pets = profile.data_dir / "pets.json"
    assert settings.read_text() == store_form({"app": DEFAULT_APP})
    assert list(json.loads(settings.read_text())["app"]) == sorted(DEFAULT_APP)
    assert pets.read_text() == store_form({"app": []})
    log = app.log_text()
    first = log.index("[velkamo::app::conf][INFO] Create default config file: settings.json")
    second = log.index("[velkamo::app::conf][INFO] Create default config file: pets.json")
    assert first < second < log.index("[velkamo][INFO] app started")
    assert app.stop() == 0

    before = {p: (p.stat().st_ino, p.stat().st_mtime_ns) for p in (settings, pets)}
    app = launch(env=C_UTF8)
    docked(app)
    assert app.stop() == 0
    assert {p: (p.stat().st_ino, p.stat().st_mtime_ns) for p in (settings, pets)} == before
    assert app.log_text().count("Create default config file") == 2
    # Nor does a start, its tray icon docked, make the toolkit complain.
    complaints = [line for line in app.stderr().splitlines()
                  if re.search(r"\b(Gtk|Gdk|GLib(-\w+)?)-(CRITICAL|WARNING) \*\*", line)]
    assert complaints == []


def test_legacy_files_are_carried_over_once(launch, profile, desktop):
    legacy = profile.appdata / "BrisawenPet"
    legacy.mkdir(parents=True)
    (legacy / "settings.json").write_bytes(b'{"app":{"theme":"dark","language":"en"}}')
    (legacy / "pets.json").write_bytes(b'{"app":["kept"]}\r\n')
    profile.data_dir.mkdir(parents=True)
    app = launch(env=ZH)
    # A Chinese system turns the old English into automatic detection.
    assert (profile.data_dir / "settings.json").read_bytes() == \
        b'{\n  "app": {\n    "language": "auto",\n    "theme": "dark"\n  }\n}'
    assert (profile.data_dir / "pets.json").read_bytes() == b'{"app":["kept"]}\r\n'
    log = app.log_text()
    assert f"Migrated legacy config {legacy / 'settings.json'} to {profile.data_dir / 'settings.json'}" in log
    assert "Create default config file" not in log
    # "auto" on a Chinese system labels the tray in Chinese.
    assert docked(app)["menu"][0]["label"] == "显示精灵"


def test_an_existing_file_is_never_replaced_by_a_legacy_one(launch, profile, desktop):
    legacy = profile.appdata / "BrisawenPet"
    legacy.mkdir(parents=True)
    (legacy / "settings.json").write_bytes(b'{"app":{"language":"en"}}')
    profile.data_dir.mkdir(parents=True)
    mine = b'{\n  "app": {\n    "language": "ja"\n  }\n}'
    (profile.data_dir / "settings.json").write_bytes(mine)
    app = launch(env=ZH)
    assert (profile.data_dir / "settings.json").read_bytes() == mine
    assert "Migrated legacy config" not in app.log_text().split("pets.json")[0]
    assert docked(app)["menu"][0]["label"] == "精霊を表示"


def test_overlay_covers_its_monitor_without_frame_and_lets_clicks_through(launch, desktop, profile):
    events = profile.root / "xev.txt"
    with open(events, "w") as out:
        xev = subprocess.Popen(["xev", "-geometry", "300x300+100+100", "-event", "button"],
                               env=desktop.env, stdout=out, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: desktop.run("xdotool", "search", "--onlyvisible", "--name", "Event Tester", check=False),
                 10, what="window below")
        app = launch(env=EN)
        xid = app.info()["xid"]

        def right():
            geometry = desktop.run("xdotool", "getwindowgeometry", str(xid))
            props = app.xprop(xid)
            return (app.info()["inner"] == [0, 0, 1280, 800]
                    and "Position: 0,0" in geometry and "Geometry: 1280x800" in geometry
                    and "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" in props
                    and "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0" in props
                    and "_NET_WM_STATE_ABOVE" in props and "_NET_WM_STATE_SKIP_TASKBAR" in props)
        wait_for(right, 10, what="a frameless overlay over the monitor, above the others")
        # The re-strip runs 500 ms after set-up; the window must still be right after it.
        holds_for(right, 0.8, what="the overlay's place and properties")

        desktop.run("xdotool", "mousemove", "250", "250", "click", "1")
        wait_for(lambda: "ButtonPress" in events.read_text(), 5, what="click on the window below")
    finally:
        xev.terminate()
        xev.wait(5)


def test_overlay_covers_a_second_monitor_at_an_offset(launch, profile):
    from harness import Display
    two = Display(outputs=[(0, 0, 1280, 800), (1280, 100, 1024, 768)])
    try:
        two.start_wm()
        # The window manager opens new windows on the monitor under the pointer.
        two.run("xdotool", "mousemove", "1500", "300")
        app = launch(env=EN, disp=two)
        # The window is placed once the window manager has mapped it; wait for
        # it to settle, then check that it stays on the second monitor.
        xid = str(app.info()["xid"])
        def on_second():
            geometry = two.run("xdotool", "getwindowgeometry", xid)
            return (app.info()["inner"] == [1280, 100, 1024, 768]
                    and "Position: 1280,100" in geometry and "Geometry: 1024x768" in geometry)
        wait_for(on_second, 10, what="overlay on the second monitor")
        holds_for(on_second, 0.8, what="the overlay staying on the second monitor")
        app.stop()
    finally:
        two.close()


def test_tray_menu_opens_on_right_release_only_and_double_click_opens_one_settings_window(launch, desktop):
    app = launch(env=EN)
    tray = docked(app)
    assert tray["id"] == "main-tray" and tray["tooltip"] is None
    assert [e.get("id", "-") for e in tray["menu"]] == [
        "show", "toggle_pause", "toggle_quiet", "hide15", "-", "recall", "go_home", "switch_sprite", "-",
        "setting", "restart", "quit"]

    click_icon(desktop, app, 1)
    holds_for(lambda: not menu_open(app), 0.5, what="no menu after a left click")

    desktop.run("xdotool", "mousemove", "--window", str(tray["xid"]), "8", "8", "mousedown", "3")
    holds_for(lambda: not menu_open(app), 0.4, what="the menu waiting for the release")
    desktop.run("xdotool", "mouseup", "3")
    wait_for(lambda: menu_open(app), 5, what="menu after the release")
    desktop.run("xdotool", "key", "Escape")
    wait_for(lambda: not menu_open(app), 5, what="menu closed")

    click_icon(desktop, app, 1, repeat=2)
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    app.wait_ready(window="setting")
    info = app.info("setting")
    assert info["title"] == "Velkamo Settings"
    assert info["url"] == "velkamo://localhost/setting"
    assert info["inner"][2:] == [1000, 650]
    assert "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0" in app.xprop(info["xid"])

    click_icon(desktop, app, 1, repeat=2)
    holds_for(lambda: app.windows().count("setting") == 1, 0.8, what="one settings window")
    assert app.log_text().count("open setting window") == 1


def test_right_double_click_opens_the_settings_window_and_no_menu(launch, desktop):
    app = launch(env=EN)
    click_icon(desktop, app, 3, repeat=2)
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    holds_for(lambda: not menu_open(app), 1.0, what="no menu")
    # A single right click still opens the menu.
    click_icon(desktop, app, 3)
    wait_for(lambda: menu_open(app), 5, what="menu after a single right click")


def test_settings_window_title_is_chinese_for_a_chinese_language(launch, desktop):
    app = launch(env=ZH)
    assert [e.get("label") for e in docked(app)["menu"]][:4] == ["显示精灵", "暂停 / 继续", "安静模式", "隐藏 15 分钟"]
    click_icon(desktop, app, 1, repeat=2)
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    info = app.info("setting")
    assert info["title"] == "维卡莫设置"
    assert '_NET_WM_NAME(UTF8_STRING) = "维卡莫设置"' in app.xprop(info["xid"], "_NET_WM_NAME")


def test_tray_starts_without_a_tray_host_and_docks_when_one_appears(launch, display):
    display.start_wm()
    app = launch(env=EN)
    assert "app started" in app.log_text()
    assert [t["embedded"] for t in app.trays()] == [False]
    display.start_tray()
    docked(app)


def test_relayed_items_reach_only_the_overlay_page_and_show_it_except_hide15(launch, desktop):
    app = launch(env=EN)
    choose(desktop, app, "setting")
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    app.wait_ready(window="setting")
    assert app.eval(LISTEN) is True
    assert app.eval(LISTEN, window="setting") is True

    for item in ["toggle_pause", "toggle_quiet", "recall", "go_home", "show"]:
        app.window_action("hide")
        assert app.info()["visible"] is False
        choose(desktop, app, item)
        wait_for(lambda: app.eval("return window.__seen").count(item) == 1, 5, what=f"{item} in the page")
        assert app.info()["visible"] is True, item

    app.window_action("hide")
    choose(desktop, app, "hide15")
    wait_for(lambda: "hide15" in app.eval("return window.__seen"), 5, what="hide15 in the page")
    holds_for(lambda: app.info()["visible"] is False, 0.3, what="hide15 leaving the hiding to the page")
    assert app.eval("return window.__seen") == ["toggle_pause", "toggle_quiet", "recall", "go_home", "show",
                                                "hide15"]
    assert app.eval("return window.__seen", window="setting") == []


def test_settings_items_focus_the_one_settings_window(launch, desktop):
    app = launch(env=EN)
    choose(desktop, app, "switch_sprite")
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    choose(desktop, app, "setting")
    setting = app.info("setting")["xid"]
    wait_for(lambda: desktop.run("xdotool", "getactivewindow", check=False).strip() == str(setting), 10,
             what="the settings window in front")
    holds_for(lambda: app.windows().count("setting") == 1, 0.5, what="one settings window")


def test_show_rebuilds_a_closed_overlay_and_other_items_do_nothing_without_it(launch, desktop):
    app = launch(env=EN)
    app.window_action("close")
    wait_for(lambda: "main" not in app.windows(), 5, what="main closed")
    choose(desktop, app, "toggle_pause")
    holds_for(lambda: "main" not in app.windows(), 0.5, what="no overlay")
    choose(desktop, app, "show")
    wait_for(lambda: "main" in app.windows(), 10, what="main rebuilt")
    app.wait_ready()
    wait_for(lambda: app.info()["inner"] == [0, 0, 1280, 800], 5, what="rebuilt overlay covering the monitor")
    log = app.log_text()
    assert "[velkamo::app::utils][INFO] Reopened main window" in log
    assert "[ERROR]" not in log


def test_quit_exits_with_zero_and_removes_the_session_marker(launch, profile, desktop):
    app = launch(env=EN)
    marker = profile.data_dir / "diag-session.open"
    assert marker.exists()
    choose(desktop, app, "quit")
    assert app.wait_exit() == 0
    assert not marker.exists()
    assert "[velkamo::app::tray][INFO] Quit Velkamo" in app.log_text()


def test_restart_starts_a_new_process(launch, profile, desktop):
    app = launch(env=EN)
    marker = profile.data_dir / "diag-session.open"
    old_pid = app.proc.pid
    old_marker = marker.read_text()
    choose(desktop, app, "restart")
    assert app.wait_exit() == 0
    new_pid = None
    try:
        def new_window_pid():
            for wid in desktop.run("xdotool", "search", "--name", "^Velkamo$", check=False).split():
                out = desktop.run("xprop", "-id", wid, "_NET_WM_PID", check=False)
                if "=" in out and int(out.split("=")[1]) != old_pid:
                    return int(out.split("=")[1])
            return None
        new_pid = wait_for(new_window_pid, 20, what="the new instance's window")
        wait_for(lambda: marker.exists() and marker.read_text() != old_marker, 10, what="new session marker")
        wait_for(lambda: app.log_text().count("app started") == 2, 10, what="the new instance's set-up")
        log = app.log_text()
        assert log.index("Restart Velkamo") < log.rindex("app started")
    finally:
        if new_pid:
            os.kill(new_pid, signal.SIGTERM)
            wait_for(lambda: not os.path.exists(f"/proc/{new_pid}") or
                     open(f"/proc/{new_pid}/stat").read().split()[2] == "Z", 15, what="new instance ended")


def test_a_failed_restart_rewrites_the_marker_and_logs_why(launch, profile, desktop):
    binary = profile.root / "velkamo-copy"
    shutil.copy2(os.environ.get("VELKAMO_BINARY", os.path.join(os.path.dirname(__file__), "../../build/velkamo")),
                 binary)
    app = launch(env=EN, binary=binary)
    marker = profile.data_dir / "diag-session.open"
    # Once the program runs, its file can no longer be started again.
    os.chmod(binary, 0o600)
    choose(desktop, app, "restart")
    assert app.wait_exit() == 0
    log = app.log_text()
    assert "Restart Velkamo" in log and "failed to restart" in log
    assert marker.exists()



def test_both_windows_carry_the_class_the_desktop_entry_names_whatever_the_file_is_called(launch, profile,
                                                                                        desktop):
    entry = (Path(__file__).resolve().parents[2] / "packaging" / "com.velkamo.desktop.desktop").read_text()
    [wm_class] = [line.split("=", 1)[1] for line in entry.splitlines() if line.startswith("StartupWMClass=")]
    binary = profile.root / "velkamo-1.2.3-renamed"
    shutil.copy2(BINARY, binary)
    app = launch(env=EN, binary=binary)
    click_icon(desktop, app, 1, repeat=2)
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    for window in ("main", "setting"):
        assert app.xprop(app.info(window)["xid"], "WM_CLASS").strip() == \
            f'WM_CLASS(STRING) = "velkamo", "{wm_class}"', window


class WindowBelow:
    """A window of another program under the overlay that counts its clicks."""

    def __init__(self, display, profile):
        self.display = display
        self.events = profile.root / f"xev-{time.monotonic_ns()}.txt"
        self._out = open(self.events, "w")
        self.proc = subprocess.Popen(["xev", "-geometry", "300x300+100+100", "-event", "button"],
                                     env=display.env, stdout=self._out, stderr=subprocess.DEVNULL)
        self.xid = int(wait_for(lambda: display.run("xdotool", "search", "--onlyvisible", "--name", "Event Tester",
                                                    check=False).split() or None, 10, what="window below")[0])
        self.x = 200

    def clicks(self):
        return self.events.read_text().count("ButtonPress")

    def click_reaches_it(self, expected=True):
        """Clicks on it and tells whether the press got there. The window manager copies the overlay's input
        shape onto its frame when it gets round to it (anew on every map): the click waits until the X server
        sends presses where `expected` says (this window or not), and then shows where they really go."""
        before = self.clicks()
        self.x += 1
        self.display.run("xdotool", "mousemove", str(self.x), "250")
        self.waited = "the X server sent presses there as expected before the click"
        try:
            wait_for(lambda: pointer_on(self.display, self.xid) == expected, 10,
                     what=f"presses going to the window below: {expected}")
        except TimeoutError as e:
            self.waited = str(e)  # the click shows where they go
        self.display.run("xdotool", "click", "1")
        try:
            wait_for(lambda: self.clicks() > before, 3, what="click on the window below")
            return True
        except TimeoutError:
            return False

    def why_not(self, app):
        """What the overlay held when a click did not get through it: for the failure's message."""
        from test_overlay import try_state  # that module takes this one's tray helpers
        return (f"{self.waited}; overlay's own input shape takes the mouse: "
                f"{takes_mouse(self.display, app.info()['xid'])}; page: {try_state(app)}")

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)
        self._out.close()


def viewable(display, xid):
    """Whether the window and every window around it (the window manager's frame) are mapped."""
    return "Map State: IsViewable" in display.run("xwininfo", "-id", str(xid), check=False)


def facility(action):
    return lambda desktop, app: app.invoke(f"plugin:window|{action}")


def tray(item):
    return lambda desktop, app: choose(desktop, app, item)


def closed(desktop, app):
    app.window_action("close")
    wait_for(lambda: "main" not in app.windows(), 5, what="main closed")


@pytest.mark.parametrize("hide, show", [
    (facility("hide"), facility("show")),
    (facility("hide"), tray("show")),
    (facility("hide"), tray("recall")),
    (facility("hide"), tray("toggle_pause")),
    (closed, tray("show")),
], ids=["window facility", "tray show", "tray recall", "tray pause", "closed and rebuilt"])
def test_clicks_pass_the_overlay_after_it_is_shown_again(launch, desktop, profile, hide, show):
    below = WindowBelow(desktop, profile)
    try:
        app = launch(env=EN)
        assert below.click_reaches_it()
        for _ in range(2):
            hide(desktop, app)
            show(desktop, app)
            wait_for(lambda: "main" in app.windows() and app.info()["visible"], 10, what="overlay shown")
            # GTK calls the window shown once it has asked for the map; the window manager frames it and maps
            # the frame when it gets round to it (late on a busy machine), and until the overlay has set its
            # shape again on the new frame, the frame takes every press. Where presses go is judged from then.
            wait_for(lambda: viewable(desktop, app.info()["xid"]), 10, what="overlay on the screen")
            assert below.click_reaches_it(), below.why_not(app)
        # The tray icon (over the overlay) still takes its clicks.
        choose(desktop, app, "toggle_quiet")
        wait_for(lambda: not menu_open(app), 5, what="menu closed after the choice")
    finally:
        below.close()


def test_an_overlay_that_asked_for_the_mouse_keeps_it_after_hide_and_show(launch, desktop, profile):
    below = WindowBelow(desktop, profile)
    try:
        app = launch(env=EN)
        # The overlay page has said what it wants (to let the mouse through) and shows its sign-in pill; it says
        # it again only when that changes.
        wait_for(lambda: app.eval("return !!document.querySelector('[data-testid=sign-in-pill]')"), 20,
                 what="the page settled")
        app.eval("window.__clicks = 0; addEventListener('mousedown', () => window.__clicks++); return null")
        assert app.invoke("set_click_through", {"ignore": False}) == {"ok": None}
        app.invoke("plugin:window|hide")
        app.invoke("plugin:window|show")
        assert not below.click_reaches_it(expected=False)
        wait_for(lambda: app.eval("return window.__clicks") >= 1, 5, what="click on the overlay")
    finally:
        below.close()


def test_reopen_main_window_leaves_a_hidden_overlay_hidden(launch, desktop, profile):
    app = launch(env=EN)
    app.invoke("plugin:window|hide")
    assert app.info()["visible"] is False
    assert app.invoke("reopen_main_window") == {"ok": None}
    holds_for(lambda: app.info()["visible"] is False, 0.8, what="the overlay staying hidden")
    assert "Main window already exists, brought to focus" in app.log_text()
    # Shown again, it is still the overlay: clicks pass it.
    below = WindowBelow(desktop, profile)
    try:
        app.invoke("plugin:window|show")
        assert below.click_reaches_it()
    finally:
        below.close()


@pytest.mark.parametrize("theme, variant", [("dark", "dark"), ("light", "light"), ("Dark", "light")])
def test_settings_window_takes_the_theme_of_the_settings(launch, profile, desktop, theme, variant):
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    (profile.data_dir / "settings.json").write_text(store_form({"app": {**DEFAULT_APP, "theme": theme}}))
    app = launch(env=EN)
    click_icon(desktop, app, 1, repeat=2)
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    app.wait_ready(window="setting")
    xid = app.info("setting")["xid"]
    assert f'_GTK_THEME_VARIANT(UTF8_STRING) = "{variant}"' in app.xprop(xid, "_GTK_THEME_VARIANT")
    dark = app.eval("return matchMedia('(prefers-color-scheme: dark)').matches", window="setting")
    assert dark is (variant == "dark")


def menu_colour(desktop, app):
    """Opens the tray menu and answers its most common colour (the background of its items)."""
    before = screenshot(desktop)
    click_icon(desktop, app, 3)
    wait_for(lambda: menu_open(app), 5, what="tray menu")
    after = steady_screenshot(desktop, differs_from=before)
    changed = Counter(after.px(x, y) for y in range(0, after.height, 2) for x in range(0, after.width, 2)
                      if after.px(x, y) != before.px(x, y))
    desktop.run("xdotool", "key", "Escape")
    wait_for(lambda: not menu_open(app), 5, what="menu closed")
    assert changed, "the menu drew nothing"
    return changed.most_common(1)[0][0]


@pytest.mark.parametrize("theme", ["dark", "light"])
def test_the_tray_menu_keeps_its_colours_when_the_settings_window_opens(launch, profile, desktop, theme):
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    (profile.data_dir / "settings.json").write_text(store_form({"app": {**DEFAULT_APP, "theme": theme}}))
    app = launch(env=EN)
    first = menu_colour(desktop, app)
    assert (sum(first) / 3 < 128) is (theme == "dark"), first
    click_icon(desktop, app, 1, repeat=2)
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    app.wait_ready(window="setting")
    app.window_action("close", window="setting")
    wait_for(lambda: "setting" not in app.windows(), 10, what="settings window closed")
    assert menu_colour(desktop, app) == first
