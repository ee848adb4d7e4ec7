"""The program's own commands, driven from its pages under Xvfb."""
import json
import os
import re
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from desktop import pointer_on, process_environ, web_process_environ
from harness import BINARY, Display, holds_for, launched, launched_environments, recorder_profile, wait_for

HERE = Path(__file__).resolve().parent
LEFT = ("LEFT", 0, 0, 1280, 800)
RIGHT = ("RIGHT", 1280, 0, 1024, 768)


@pytest.fixture
def two_monitors():
    """Two outputs side by side: 1280x800 at the origin, 1024x768 right of it."""
    d = Display(outputs=[LEFT[1:], RIGHT[1:]])
    yield d
    d.close()


def active_window(display):
    out = display.run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else 0


def start_client(display, title, state, *geometry, activate=True):
    display.start("/usr/bin/python3", str(HERE / "x_client.py"), title, state, *map(str, geometry))
    xid = int(wait_for(lambda: display.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$",
                                           check=False).split() or None, timeout=15, what=title)[0])
    if activate:
        activate_window(display, xid)
    return xid


def activate_window(display, xid):
    display.run("xdotool", "windowactivate", "--sync", str(xid), check=False)
    wait_for(lambda: active_window(display) == xid, what=f"window {xid} in front")


def start_panel(display, x, width, height):
    """A dock along the screen's bottom edge that keeps maximised windows above it."""
    xid = start_client(display, "panel", "dock", x, display_height(display) - height, width, height,
                       activate=False)
    display.run("xprop", "-id", str(xid), "-f", "_NET_WM_STRUT_PARTIAL", "32cccccccccccc",
                "-set", "_NET_WM_STRUT_PARTIAL", f"0,0,0,{height},0,0,0,0,0,0,{x},{x + width - 1}")
    return xid


def display_height(display):
    return int(re.search(r"dimensions:\s+\d+x(\d+)", display.run("xdpyinfo")).group(1))


def frame_rect(display, xid):
    """Screen rectangle of a window with its frame: (left, top, right, bottom)."""
    info = display.run("xwininfo", "-id", str(xid))
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    w = int(re.search(r"Width:\s+(\d+)", info).group(1))
    h = int(re.search(r"Height:\s+(\d+)", info).group(1))
    ext = display.run("xprop", "-id", str(xid), "_NET_FRAME_EXTENTS", check=False)
    m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", ext)
    left, right, top, bottom = map(int, m.groups()) if m else (0, 0, 0, 0)
    return x - left, y - top, x + w + right, y + h + bottom


def test_monitors_listing_moving_and_the_cursor_in_client_coordinates(launch, two_monitors):
    two_monitors.start_wm()
    app = launch(disp=two_monitors)
    monitors = app.invoke("list_monitors")["ok"]
    assert [(m["index"], m["x"], m["y"], m["width"], m["height"]) for m in monitors] == [
        (0, 0, 0, 1280, 800), (1, 1280, 0, 1024, 768)]
    assert all(m["scaleFactor"] == 1 and isinstance(m["name"], str) for m in monitors)
    assert list(monitors[0]) == sorted(monitors[0])
    wait_for(lambda: app.info()["inner"] == [0, 0, 1280, 800], what="overlay on the first monitor")

    assert app.invoke("move_overlay_to_monitor", {"index": 2}) == {"err": "monitor 2 out of range"}
    assert app.invoke("move_overlay_to_monitor", {"index": -1})["err"].startswith(
        "invalid args `index` for command `move_overlay_to_monitor`: ")
    assert app.invoke("move_overlay_to_monitor", {"index": 1}) == {"ok": None}
    wait_for(lambda: app.info()["inner"] == [1280, 0, 1024, 768], what="overlay on the right-hand monitor")

    # A cursor at screen position 2000, 300 lies 720 px into that monitor.
    two_monitors.run("xdotool", "mousemove", "2000", "300")
    assert app.invoke("get_mouse_position") == {"ok": {"clientX": 720, "clientY": 300}}
    two_monitors.run("xdotool", "mousemove", "10", "20")
    assert app.invoke("get_mouse_position") == {"ok": {"clientX": -1270, "clientY": 20}}


def x_geometry(display, xid):
    """The window's rectangle as the X server has it, and its fixed size hints."""
    info = display.run("xwininfo", "-id", str(xid))
    rect = [int(re.search(pattern, info).group(1)) for pattern in (
        r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)", r"Width:\s+(\d+)",
        r"Height:\s+(\d+)")]
    hints = display.run("xprop", "-id", str(xid), "WM_NORMAL_HINTS")
    sizes = re.findall(r"program specified (?:minimum|maximum) size: (\d+) by (\d+)", hints)
    return rect, [[int(w), int(h)] for w, h in sizes]


def test_a_late_answer_from_the_window_manager_does_not_undo_a_move_to_another_monitor(launch, two_monitors):
    # A busy window manager answers the move's configure request after the
    # resize has been made: the window must keep the new monitor's size.
    two_monitors.start_wm()
    app = launch(disp=two_monitors)
    wait_for(lambda: app.info()["inner"] == [0, 0, 1280, 800], what="overlay on the first monitor")
    assert app.invoke("move_overlay_to_monitor", {"index": 1}) == {"ok": None}
    wait_for(lambda: app.info()["inner"] == [1280, 0, 1024, 768], what="overlay on the right-hand monitor")
    xid = app.info()["xid"]
    want = ([1280, 0, 1024, 768], [[1024, 768], [1024, 768]])
    assert x_geometry(two_monitors, xid) == want

    two_monitors.run(sys.executable, str(HERE / "x_configure_notify.py"), str(xid), "1280", "0", "1280", "800")
    wait_for(lambda: app.info()["inner"] == [1280, 0, 1280, 800], what="the late answer taken in")
    holds_for(lambda: x_geometry(two_monitors, xid) == want, 1.5, what="the right-hand monitor's size")


def test_foreground_window_of_another_process(launch, two_monitors):
    two_monitors.start_wm()
    app = launch(disp=two_monitors)
    origin = app.info()["inner"][:2]

    full = start_client(two_monitors, "full-client", "fullscreen")
    wait_for(lambda: app.invoke("is_foreground_fullscreen") == {"ok": True}, what="full screen seen")
    assert app.invoke("get_foreground_window_info") == {"ok": None}
    signals = app.invoke("get_system_signals")["ok"]
    assert signals["foregroundProcess"] == "python3"
    two_monitors.run("xdotool", "windowkill", str(full), check=False)

    # A maximised window beside a panel leaves part of its monitor free.
    panel = start_panel(two_monitors, 0, 1280, 62)
    maxi = start_client(two_monitors, "max-client", "maximized")
    wait_for(lambda: "MAXIMIZED_VERT" in app.xprop(maxi, "_NET_WM_STATE"), what="maximised")

    def in_front(xid, maximized):
        """The foreground window's rectangle once it is that window's frame."""
        info = app.invoke("get_foreground_window_info")["ok"]
        left, top, right, bottom = frame_rect(two_monitors, xid)
        want = {"left": left - origin[0], "top": top - origin[1], "right": right - origin[0],
                "bottom": bottom - origin[1], "maximized": maximized}
        return info if info == want else None
    info = wait_for(lambda: in_front(maxi, True), what="the maximised window in front")
    assert app.invoke("is_foreground_fullscreen") == {"ok": False}
    assert list(info) == sorted(info)
    two_monitors.run("xdotool", "windowkill", str(maxi), check=False)

    plain = start_client(two_monitors, "plain-client", "normal", 1400, 100, 300, 200)
    wait_for(lambda: in_front(plain, False), what="the plain window in front")
    left, top, right, bottom = frame_rect(two_monitors, plain)
    # The frame is part of the rectangle.
    assert right - left > 300 or bottom - top > 200

    # A panel in front is no window of its own.
    activate_window(two_monitors, panel)
    assert app.invoke("get_foreground_window_info") == {"ok": None}
    assert app.invoke("is_foreground_fullscreen") == {"ok": False}


def test_own_window_in_front_counts_as_none(launch, display):
    display.start_wm()
    app = launch()
    xid = app.info()["xid"]
    display.run("xdotool", "windowactivate", "--sync", str(xid), check=False)
    wait_for(lambda: active_window(display) == xid, what="overlay in front")
    assert app.invoke("is_foreground_fullscreen") == {"ok": False}
    assert app.invoke("get_foreground_window_info") == {"ok": None}
    assert app.invoke("get_system_signals")["ok"]["foregroundProcess"] is None


def test_click_through_lets_clicks_reach_the_desktop(launch, display):
    # Without a compositing manager the window is cut to what its page draws
    # (nothing here), and takes no click anywhere.
    display.start_wm(compositing=True)
    app = launch()
    app.eval("window.__clicks = []; addEventListener('mousedown', (e) => window.__clicks.push(e.clientX)); return null")
    x, y, w, h = app.info()["inner"]
    cx, cy = x + w // 2, y + h // 2
    xid = app.info()["xid"]

    def click_once_routed(x, y, to_overlay):
        # The window manager copies the window's input shape onto its frame when it gets round to it.
        display.run("xdotool", "mousemove", str(x), str(y))
        wait_for(lambda: pointer_on(display, xid) == to_overlay, what=f"presses going to the overlay: {to_overlay}")
        display.run("xdotool", "click", "1")
    assert app.invoke("set_click_through", {"ignore": True}) == {"ok": None}
    click_once_routed(cx, cy, False)
    assert app.invoke("set_click_through", {"ignore": "false"})["err"] == (
        "invalid args `ignore` for command `set_click_through`: invalid type: string \"false\", expected a boolean")
    assert app.invoke("set_click_through", {"ignore": False}) == {"ok": None}
    click_once_routed(cx + 1, cy, True)
    # The X server hands out events in order: had the first click reached the page, it would be there first.
    clicks = wait_for(lambda: app.eval("return window.__clicks"), what="click on the overlay")
    assert clicks == [cx + 1 - x]


def test_a_page_the_window_has_replaced_steers_nothing(launch):
    """A document stays alive for a while after a reload when the machine is busy; what it still sends is refused."""
    app = launch()

    def post(cmd, doc):
        # Answers come as JSON text (the channel script parses them).
        return app.eval("return await window.webkit.messageHandlers.velkamo.postMessage({cmd: %s, args: {}, doc: %d})"
                        ".then((v) => ['ok', JSON.parse(v)], (e) => ['err', e instanceof Error ? e.message : String(e)])"
                        % (json.dumps(cmd), doc))

    old = app.eval("return window.__VELKAMO_DOC__")
    assert post("plugin:window|is_visible", old) == ["ok", True]
    for _ in range(2):
        # Each reload is waited for on its own: the page before it already has a newer stamp than `old`.
        before = app.eval("return window.__VELKAMO_DOC__")
        app.eval("setTimeout(() => location.reload(), 0); return null")
        wait_for(lambda: (app._try_eval("main", "return window.__VELKAMO_DOC__") or 0) > before, 20,
                 what="page reloaded")
        app.wait_ready()
    new = app.eval("return window.__VELKAMO_DOC__")
    assert post("plugin:window|hide", old) == ["err", "the page has been replaced"]
    assert post("plugin:window|hide", new + 1) == ["err", "the page has been replaced"]
    assert app.info()["visible"] is True
    # The current page is answered as before.
    assert post("plugin:window|hide", new) == ["ok", None]
    assert app.info()["visible"] is False
    assert app.invoke("plugin:window|show") == {"ok": None}


def test_open_url_launches_only_web_addresses_through_the_default_handler(launch, profile):
    record = recorder_profile(profile)
    app = launch()
    url = "https://example.com/login?code=a%20b&state=x#frag"
    assert app.invoke("open_url", {"url": url}) == {"ok": None}
    wait_for(lambda: launched(record) == [url], what="address at the handler")

    for bad in ["file:///etc/passwd", "/bin/sh", "javascript:alert(1)"]:
        assert app.invoke("open_url", {"url": bad}) == {"ok": None}
    assert app.invoke("open_url", {"url": 5})["err"].startswith("invalid args `url` for command `open_url`")
    wait_for(lambda: all(f"An error occurred when opening '{bad}'" in app.log_text()
                         for bad in ["file:///etc/passwd", "/bin/sh"]), what="the refusals in the log")
    holds_for(lambda: launched(record) == [url], 1.0, what="only the web address launched")
    log = app.log_text()
    for bad in ["file:///etc/passwd", "/bin/sh"]:
        lines = [l for l in log.splitlines() if f"An error occurred when opening '{bad}'" in l]
        assert len(lines) == 1 and "[velkamo::app::cmd][ERROR]" in lines[0], log
    # The log keeps the address but not its query.
    assert "Open url: https://example.com/login?[redacted]" in log
    assert "code=a" not in log


def test_open_folder_opens_only_the_data_folders(launch, profile):
    record = recorder_profile(profile)
    app = launch()
    data = str(profile.data_dir)
    assert app.invoke("open_folder", {"path": data}) == {"ok": None}
    # GIO hands a local folder to a handler as its path (or as a file:// address).
    opened = [data, Path(data).as_uri()]
    wait_for(lambda: len(launched(record)) == 1 and launched(record)[0] in opened, what="folder at the handler")
    for bad in ["/etc", data + "/../..", data + "/Velkamo.log", data + "/missing"]:
        assert app.invoke("open_folder", {"path": bad}) == {"ok": None}
    wait_for(lambda: "An error occurred when opening '/etc'" in app.log_text(), what="the refusal in the log")
    holds_for(lambda: len(launched(record)) == 1, 1.0, what="only the data folder opened")
    assert f"Open folder: {data}" in app.log_text()
    assert "An error occurred when opening '/etc'" in app.log_text()


# What the program sets in its environment for its engine's processes, and what
# it sets besides when it renders in software.
ENGINE_SWITCHES = {"LP_NUM_THREADS": "0", "MALLOC_ARENA_MAX": "2", "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1",
                   "GST_PLUGIN_FEATURE_RANK": "openalsink:NONE"}
SOFTWARE_SWITCHES = {"LIBGL_ALWAYS_SOFTWARE": "1", "WEBKIT_DMABUF_RENDERER_FORCE_SHM": "1"}
ALL_SWITCHES = {**ENGINE_SWITCHES, **SOFTWARE_SWITCHES}


def switches(env):
    """Each switch's value in `env` (None: not set)."""
    return {name: env.get(name) for name in ALL_SWITCHES}


@pytest.mark.parametrize("software, users", [
    (False, {}),
    (True, {}),
    # The user's own values: one the program keeps for its engine, one it must override there.
    (True, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "0", "LIBGL_ALWAYS_SOFTWARE": "0"}),
], ids=["normal", "software", "users-own-values"])
def test_the_engine_switches_reach_only_the_web_processes_not_what_the_program_opens(launch, profile, software,
                                                                                       users):
    record = recorder_profile(profile)
    if software:
        profile.data_dir.mkdir(parents=True, exist_ok=True)
        (profile.data_dir / "render-software").write_text("1")
    app = launch(env={"VELKAMO_USERS_OWN": "kept", **users})

    web = web_process_environ(app.proc.pid)
    # The user's own value of a switch wins, but for software rendering, which is on when it is asked for.
    expected = {name: app.env.get(name, value) for name, value in ENGINE_SWITCHES.items()}
    expected.update(SOFTWARE_SWITCHES if software else {name: app.env.get(name) for name in SOFTWARE_SWITCHES})
    assert switches(web) == expected
    assert web["VELKAMO_USERS_OWN"] == "kept"

    assert app.invoke("open_url", {"url": "https://example.com/store"}) == {"ok": None}
    wait_for(lambda: len(launched(record)) == 1, what="address at the handler")
    assert app.invoke("open_folder", {"path": str(profile.data_dir)}) == {"ok": None}
    wait_for(lambda: len(launched(record)) == 2, what="folder at the handler")
    for started in launched_environments(record):
        # What the user started the program with, whatever the program set for its engine.
        assert switches(started) == switches(app.env)
        assert started["VELKAMO_USERS_OWN"] == "kept"
        assert started["DISPLAY"] == app.env["DISPLAY"]


def test_paths_render_mode_and_readings(launch, profile):
    app = launch()
    data = str(profile.data_dir)
    assert app.invoke("combine_config_path", {"config_name": "settings.json"}) == {"ok": data + "/settings.json"}
    assert app.invoke("combine_config_path", {"config_name": ""}) == {"ok": data + "/"}
    assert app.invoke("combine_config_path", {"configName": "settings.json"}) == {
        "err": "invalid args `config_name` for command `combine_config_path`: "
               "command combine_config_path missing required key config_name"}
    assert "err" in app.invoke("combine_config_path", {"config_name": "../../etc/passwd"})
    assert app.invoke("convert_path", {"path_str": "a/b"}) == {"ok": "a/b"}

    assert app.invoke("get_software_render") == {"ok": False}
    assert app.invoke("set_software_render", {"enabled": True}) == {"ok": None}
    assert (profile.data_dir / "render-software").read_text().isdigit()
    assert app.invoke("get_software_render") == {"ok": True}
    assert app.invoke("set_software_render", {"enabled": False}) == {"ok": None}
    assert not (profile.data_dir / "render-software").exists()

    mem = app.invoke("get_memory_usage")["ok"]
    assert 0 < mem <= 100
    battery = app.invoke("get_battery_status")["ok"]
    assert set(battery) == {"charging", "percent"}
    assert battery["percent"] is None or 0 <= battery["percent"] <= 100
    # Without a tray icon (none in this run) the tooltip call still resolves;
    # the command is only there once the tray code is in the build.
    tip = app.invoke("set_tray_tooltip", {"text": ""})
    assert tip in ({"ok": None}, {"err": "Command set_tray_tooltip not found"})
    assert app.invoke("report_frontend_error", {"message": "x" * 5000, "source": None}) == {"ok": None}
    assert app.invoke("report_frontend_error", {"source": "a"})["err"].endswith(
        "command report_frontend_error missing required key message")


def fire(app, cmd):
    """Calls a command without waiting for an answer that may never come."""
    app.eval(f"setTimeout(() => window.__VELKAMO_IPC__.invoke({cmd!r}, {{}}), 100); return null")


def test_quit_app_exits_zero_and_leaves_no_session_marker(launch, profile):
    app = launch()
    assert (profile.data_dir / "diag-session.open").exists()
    fire(app, "quit_app")
    assert app.wait_exit() == 0
    assert not (profile.data_dir / "diag-session.open").exists()
    assert "Quit Velkamo from settings" in app.log_text()


def program_pids(profile):
    """Running copies of the program that use this profile."""
    pids = []
    for d in Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            if os.readlink(d / "exe") != str(BINARY.resolve()):
                continue
            env = (d / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"APPDATA={profile.appdata}".encode() in env:
            pids.append(int(d.name))
    return pids


def test_restart_after_switching_software_rendering_off_starts_as_the_user_started_it(launch, profile):
    # Software rendering was on for this run; the user switches it off and restarts.
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    (profile.data_dir / "render-software").write_text("1")
    app = launch(env={"VELKAMO_USERS_OWN": "kept"})
    assert web_process_environ(app.proc.pid)["LIBGL_ALWAYS_SOFTWARE"] == "1"
    assert app.invoke("set_software_render", {"enabled": False}) == {"ok": None}
    old = app.proc.pid
    fire(app, "restart_app")
    assert app.wait_exit() == 0
    new = wait_for(lambda: [p for p in program_pids(profile) if p != old], what="restarted program")[0]
    try:
        # The new run found no marker left behind: it does not fall back to software rendering.
        wait_for(lambda: (profile.data_dir / "diag-session.open").exists(), what="new session")
        assert not (profile.data_dir / "render-software").exists()
        assert "Restart Velkamo from settings" in (profile.data_dir / "Velkamo.log").read_text()
        # It starts with the user's environment, none of the last run's switches ...
        started = process_environ(new)
        assert switches(started) == switches(app.env)
        assert started["VELKAMO_USERS_OWN"] == "kept"
        # ... and draws with the graphics acceleration the user chose.
        web = web_process_environ(new)
        assert "LIBGL_ALWAYS_SOFTWARE" not in web and "WEBKIT_DMABUF_RENDERER_FORCE_SHM" not in web
        assert web.get("MALLOC_ARENA_MAX") == app.env.get("MALLOC_ARENA_MAX", ENGINE_SWITCHES["MALLOC_ARENA_MAX"])
    finally:
        os.kill(new, signal.SIGTERM)
        wait_for(lambda: not Path(f"/proc/{new}").exists() or
                 Path(f"/proc/{new}/stat").read_text().split()[2] == "Z", what="new program ended")
