"""The pages' frame in the real program: language, routes, menus, error reports
and the announcement of setting changes to the overlay."""
import http.server
import json
import threading
import time

import pytest

from harness import holds_for, wait_for

PAGE = "return document.querySelector('[data-page]')?.dataset.page ?? null"
STYLESHEETS = ("return [...document.querySelectorAll('link[rel=stylesheet]')]"
               ".map(l => new URL(l.href).pathname)")


# What the pages' frame needs of the native side; the checks below wait for it.
SETTINGS_COMMANDS = ("combine_config_path", "plugin:fs|exists", "plugin:fs|read_text_file", "plugin:store|load",
                     "plugin:autostart|is_enabled")
WINDOW_COMMANDS = ("plugin:window|get_all_windows", "plugin:event|emit")


def needs(app, *commands):
    """Skips while a command the check relies on is not in the program yet.

    Probing with no arguments never runs a command: one that exists rejects
    the call for its missing arguments, or answers harmlessly."""
    missing = [c for c in commands
               if app.invoke(c, {"__probe__": True}).get("err") == f"Command {c} not found"]
    if missing:
        pytest.skip("not in the program yet: " + ", ".join(missing))


def settings_app(profile):
    path = profile.data_dir / "settings.json"
    if not path.exists():
        return None
    try:
        return json.loads(path.read_text(encoding="utf-8-sig")).get("app")
    except ValueError:
        return None  # caught while being rewritten


def write_settings(profile, app):
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    (profile.data_dir / "settings.json").write_text(json.dumps({"app": app}, indent=2), encoding="utf-8")


def open_setting_window(app):
    answer = app.invoke("open_settings_window")
    if answer.get("err") == "Command open_settings_window not found":
        pytest.skip("not in the program yet: open_settings_window")
    assert answer == {"ok": None}
    wait_for(lambda: "setting" in app.windows(), what="settings window")
    app.wait_ready(window="setting")
    wait_for(lambda: app.eval(PAGE, window="setting") == "setting", what="settings page")


ROAMING = "document.querySelector('[data-row=roaming] input[type=checkbox]')"


def show_settings_tab(app):
    """The settings page opens on the sprites; the switches are on the Settings tab."""
    app.eval("document.querySelector('.vlk-nav-item[data-tab=\"1\"]').click(); return null", window="setting")
    wait_for(lambda: app.eval(f"return {ROAMING} !== null", window="setting"), what="Settings tab")


def test_fresh_japanese_profile_stores_ja(launch, profile):
    app = launch(env={"LANG": "ja_JP.UTF-8"})
    needs(app, *SETTINGS_COMMANDS)
    wait_for(lambda: (settings_app(profile) or {}).get("language") == "ja", timeout=15,
             what='settings.json language "ja"')
    stored = app.eval("return [localStorage.getItem('language'), localStorage.getItem('languageAutoDetected')]")
    assert stored == ["ja", "true"]


def test_stored_full_language_tag_is_kept_and_used(launch, profile):
    write_settings(profile, {"language": "zh-CN", "theme": "dark", "allowRoaming": True})
    app = launch(env={"LANG": "ja_JP.UTF-8"})
    needs(app, *SETTINGS_COMMANDS, *WINDOW_COMMANDS)
    open_setting_window(app)
    show_settings_tab(app)
    # The settings page shows the document's language, reduced to its code.
    wait_for(lambda: "桌面漫游" in app.eval("return document.body.innerText", window="setting"),
             what="Chinese texts")
    holds_for(lambda: settings_app(profile)["language"] == "zh-CN", 1.0, what="the stored tag kept")


def test_each_route_renders_its_own_page_and_only_the_settings_route_loads_its_styles(launch):
    app = launch()
    wait_for(lambda: app.eval(PAGE) == "overlay", what="overlay page")
    assert app.eval("return document.querySelectorAll('[data-page]').length") == 1
    main_sheets = app.eval(STYLESHEETS)
    assert len(main_sheets) == 1
    # The overlay's document stays fully transparent.
    assert app.eval("return getComputedStyle(document.body).backgroundColor") == "rgba(0, 0, 0, 0)"

    open_setting_window(app)
    assert app.eval("return document.querySelectorAll('[data-page]').length", window="setting") == 1
    setting_sheets = app.eval(STYLESHEETS, window="setting")
    assert main_sheets[0] in setting_sheets
    assert len(setting_sheets) == 2
    assert app.eval(STYLESHEETS) == main_sheets


def test_right_click_opens_no_web_view_menu(launch, display):
    app = launch()
    # The overlay lets most clicks through to the desktop, so its menu is checked in the page.
    assert app.eval("""const e = new MouseEvent('contextmenu', {bubbles: true, cancelable: true});
        document.getElementById('root').dispatchEvent(e); return e.defaultPrevented""") is True

    open_setting_window(app)
    app.eval("""window.__menus = [];
        window.addEventListener('contextmenu', e => window.__menus.push(e.defaultPrevented));
        return null""", window="setting")
    info = app.info(window="setting")

    def visible_windows():
        return set(display.run("xdotool", "search", "--onlyvisible", "--name", "", check=False).split())

    before = visible_windows()
    display.run("xdotool", "mousemove", "--window", str(info["xid"]), "200", "200", "click", "3")
    wait_for(lambda: app.eval("return window.__menus", window="setting"), what="contextmenu event")
    holds_for(lambda: app.eval("return window.__menus", window="setting") == [True] and visible_windows() == before,
              0.5, what="one handled contextmenu event and no new window")


@pytest.fixture
def report_server():
    reports = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            reports.append((self.path, time.monotonic(), json.loads(body or b"{}")))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            self.wfile.write(b"{}")

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    server.reports = reports
    yield server
    server.shutdown()


def test_uncaught_page_error_is_reported_once_per_8_seconds(launch, report_server):
    app = launch(env={"SPRITE_API_BASE": f"http://127.0.0.1:{report_server.server_port}"})
    needs(app, "report_frontend_error")
    # One function thrown from every time, so the reported stack text is the same.
    app.eval("""window.__boom = () => setTimeout(function boom() { throw new Error('e2e boom'); }, 0);
        return null""")

    def js_errors():
        return [r for r in report_server.reports if r[2].get("kind") == "js_error"]

    app.eval("__boom(); return null")
    app.eval("__boom(); return null")
    wait_for(lambda: js_errors(), timeout=10, what="first page-error report")
    holds_for(lambda: len(js_errors()) == 1, 1.5, what="one report")
    path, first, body = js_errors()[0]
    assert path == "/sprite/desktop-report"
    assert body["metadata"]["source"].startswith("/ ")

    # The same error again and again: the next report only once 8 s have passed since the first.
    def thrown_until_reported():
        app.eval("__boom(); return null")
        return len(js_errors()) >= 2
    wait_for(thrown_until_reported, timeout=20, interval=0.5, what="second report after 8 s")
    assert len(js_errors()) == 2
    # (The first report may have been slower on its way than the second.)
    assert js_errors()[1][1] - first > 7, js_errors()[1][1] - first
    assert js_errors()[0][2]["message"] == js_errors()[1][2]["message"]


def test_page_errors_reach_the_report_with_their_message(launch, report_server):
    app = launch(env={"SPRITE_API_BASE": f"http://127.0.0.1:{report_server.server_port}"})
    needs(app, "report_frontend_error")

    def messages():
        return [r[2]["message"] for r in report_server.reports if r[2].get("kind") == "js_error"]

    # The frames' names share no word with the messages.
    app.eval("""setTimeout(function thrower() { throw new Error('boom'); }, 0);
        setTimeout(function rejecter() { Promise.reject({message: 'quiet failure'}); }, 50);
        return null""")
    wait_for(lambda: len(messages()) == 2, timeout=10, what="two page-error reports")
    thrown, rejected = sorted(messages(), key=lambda m: "quiet" in m)
    assert thrown.startswith("Error: boom\n") and "thrower" in thrown
    assert rejected == "quiet failure"


def test_setting_change_reaches_the_overlay_with_its_payload(launch, profile):
    write_settings(profile, {"language": "en", "allowRoaming": True, "nickname": "Mika"})
    app = launch()
    needs(app, *SETTINGS_COMMANDS, *WINDOW_COMMANDS)
    app.eval("""window.__seen = [];
        const ipc = window.__VELKAMO_IPC__;
        const id = ipc.addListener('settingWindowToPetOverlay', p => window.__seen.push(p));
        await ipc.invoke('plugin:event|listen', {event: 'settingWindowToPetOverlay', handler: id});
        return null""")
    open_setting_window(app)
    show_settings_tab(app)
    wait_for(lambda: app.eval(f"return {ROAMING}?.checked", window="setting") is True, what="roaming switch loaded")
    app.eval(f"{ROAMING}.click(); return null", window="setting")

    wait_for(lambda: app.eval("return window.__seen"), what="announcement in the overlay")
    holds_for(lambda: app.eval("return window.__seen") == [
        {"message": "setting-changed", "dispatchType": "Switch allow roaming", "value": False}], 0.3,
        what="one announcement")
    # The members come in the order the settings page wrote them.
    assert app.eval("return window.__seen.map(p => Object.keys(p))") == [["message", "dispatchType", "value"]]
    wait_for(lambda: settings_app(profile)["allowRoaming"] is False, what="document write")
    assert settings_app(profile)["nickname"] == "Mika"


def test_settings_writes_of_the_two_windows_take_turns(launch, profile):
    write_settings(profile, {"language": "en", "allowRoaming": True})
    app = launch()
    needs(app, *SETTINGS_COMMANDS, *WINDOW_COMMANDS)
    open_setting_window(app)
    show_settings_tab(app)
    wait_for(lambda: app.eval(f"return {ROAMING}?.checked", window="setting") is True, what="roaming switch loaded")
    # The overlay window is in the middle of a write of its own.
    app.eval("""window.__release = null;
        navigator.locks.request('velkamo-write:settings.json', () => new Promise(r => { window.__release = r; }));
        return null""")
    wait_for(lambda: app.eval("return window.__release !== null"), what="overlay holds the write turn")
    app.eval(f"{ROAMING}.click(); return null", window="setting")
    holds_for(lambda: settings_app(profile)["allowRoaming"] is True, 1.0, what="the document unchanged")
    app.eval("window.__release(); return null")
    wait_for(lambda: settings_app(profile)["allowRoaming"] is False, what="write after the turn")
