"""The tray as a StatusNotifierItem with a com.canonical.dbusmenu menu, on the
real program, against the watcher and host of status_notifier.py on the run's
session bus; and the hand-over between it and the XEmbed icon."""
import subprocess

import pytest
from gi.repository import GLib

from harness import holds_for, scaled, wait_for
from status_notifier import StatusNotifierDesktop
from test_setup_tray import EN, LISTEN, docked

IDS = ["show", "toggle_pause", "toggle_quiet", "hide15", "-", "recall", "go_home", "switch_sprite", "-",
       "setting", "restart", "quit"]

LABELS = {
    "en": ["Show sprite", "Pause / Resume", "Quiet mode", "Hide for 15 min", "Call to cursor", "Send home",
           "Switch sprite", "Settings", "Restart client", "Quit client"],
    "zh": ["显示精灵", "暂停 / 继续", "安静模式", "隐藏 15 分钟", "召回到鼠标旁", "回家", "切换精灵", "设置",
           "重启客户端", "退出客户端"],
    "ja": ["精霊を表示", "一時停止 / 再開", "サイレントモード", "15分間隠す", "カーソルの側へ呼ぶ", "おうちへ帰す",
           "精霊を切り替え", "設定", "クライアントを再起動", "クライアントを終了"],
}


@pytest.fixture
def sni(launch):
    """Starts the program with a StatusNotifier watcher already on its bus."""
    desktops = []

    def _start(env=EN, **kw):
        app = launch(env=env, before_start=lambda address: desktops.append(StatusNotifierDesktop(address)), **kw)
        desktop = desktops[-1]
        desktop.wait_item()
        return app, desktop

    yield _start
    for d in desktops:
        d.close()


def dbus_id(item_id):
    """The dbusmenu id of a menu item: its position in the menu, from 1."""
    return IDS.index(item_id) + 1


def write_language(profile, language):
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    (profile.data_dir / "settings.json").write_text('{\n  "app": {\n    "language": "%s"\n  }\n}' % language)


@pytest.mark.parametrize("language", ["en", "zh", "ja"])
def test_item_registers_with_its_icon_and_the_menu_in_the_users_language(sni, profile, language):
    write_language(profile, language)
    app, host = sni()
    assert host.prop("Id") == "main-tray"
    assert host.prop("Status") == "Active"
    assert host.prop("Category") == "ApplicationStatus"
    assert host.prop("ItemIsMenu") is False
    assert host.prop("ToolTip") == ("", [], "", "")
    (width, height, argb), = host.prop("IconPixmap")
    assert (width, height) == (32, 32) and len(argb) == 32 * 32 * 4
    assert any(argb[i] == 255 for i in range(0, len(argb), 4)), "opaque pixels of the icon"
    assert any(argb[i] == 0 for i in range(0, len(argb), 4)), "transparent corners of the icon"

    menu = host.menu_path()
    assert host.prop("Version", path=menu, iface="com.canonical.dbusmenu") >= 3
    _, items = host.layout()
    assert [p.get("type") == "separator" for _, p in items] == [i == "-" for i in IDS]
    assert [p["label"] for _, p in items if "label" in p] == LABELS[language]
    assert all(p["enabled"] and p["visible"] for _, p in items if "label" in p)

    tray, = app.trays()
    assert (tray["protocol"], tray["embedded"], tray["xid"]) == ("status-notifier", True, 0)


def test_menu_events_carry_out_the_items_on_the_real_program(sni, profile):
    app, host = sni()
    assert app.eval(LISTEN) is True
    seen = lambda: app.eval("return window.__seen")  # noqa: E731

    # A relayed item shows a hidden overlay before its page gets it ...
    app.window_action("hide")
    host.click(dbus_id("toggle_pause"))
    wait_for(lambda: seen() == ["toggle_pause"], 5, what="toggle_pause in the page")
    assert app.info()["visible"] is True
    # ... except "hide15", whose hiding is the page's.
    app.window_action("hide")
    host.click(dbus_id("hide15"))
    wait_for(lambda: seen() == ["toggle_pause", "hide15"], 5, what="hide15 in the page")
    assert app.info()["visible"] is False
    host.click(dbus_id("show"))
    wait_for(lambda: app.info()["visible"], 5, what="overlay shown again")
    wait_for(lambda: seen()[-1:] == ["show"], 5, what="show in the page")

    host.click(dbus_id("setting"))
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    host.click(dbus_id("switch_sprite"))
    holds_for(lambda: app.windows().count("setting") == 1, 0.5, what="one settings window")

    # Events a host sends for its own bookkeeping, and unknown ids, do nothing.
    host.call(host.menu_path(), "com.canonical.dbusmenu", "Event",
              (dbus_id("quit"), "hovered", GLib.Variant("i", 0), 0), "(isvu)")
    with pytest.raises(Exception, match="no menu item"):
        host.click(99)
    holds_for(lambda: app.proc.poll() is None, 0.3, what="the program running on")

    marker = profile.data_dir / "diag-session.open"
    assert marker.exists()
    host.click(dbus_id("quit"))
    assert app.wait_exit() == 0
    assert not marker.exists()
    assert "[velkamo::app::tray][INFO] Quit Velkamo" in app.log_text()


def test_activate_opens_the_settings_window_once(sni):
    app, host = sni()
    host.activate()
    wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    app.wait_ready(window="setting")
    host.activate()
    holds_for(lambda: app.windows().count("setting") == 1, 0.8, what="one settings window")
    assert app.log_text().count("open setting window") == 1


def test_tooltip_follows_set_tray_tooltip(sni):
    app, host = sni()
    # The overlay page sets its own tooltip as it starts (again once its settings are read); the
    # texts below come after it has settled.
    seen = []

    def settled():
        seen.append(app.trays()[0]["tooltip"])
        return len(seen) >= 6 and seen[-1] != "" and len(set(seen[-6:])) == 1

    wait_for(settled, 40, interval=0.5, what="the page's own tooltip")
    for text in ["Mochi is napping", "モチ", ""]:
        signals = lambda: host.count(lambda r: r.get("signal") == "NewToolTip")  # noqa: E731
        before = signals()
        assert app.invoke("set_tray_tooltip", {"text": text}) == {"ok": None}
        # The host hears of the change and reads the new text.
        wait_for(lambda: signals() > before, 5, what="NewToolTip")
        assert host.prop("ToolTip") == ("", [], text, "")
        assert app.trays()[0]["tooltip"] == text


def test_context_menu_opens_the_menu_at_the_point(sni, display):
    display.start_wm()
    app, host = sni()
    assert app.eval(LISTEN) is True
    host.context_menu(600, 400)
    wait_for(lambda: app.trays()[0]["menu_open"], 5, what="menu open")
    display.run("xdotool", "key", "Down", "Down", "Return")
    wait_for(lambda: not app.trays()[0]["menu_open"], 5, what="menu closed")
    wait_for(lambda: app.eval("return window.__seen") == ["toggle_pause"], 5, what="the chosen item's action")


GRAB = r"""
import ctypes, ctypes.util, sys, time
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int, ctypes.c_int,
                           ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
dpy = x.XOpenDisplay(None)
sys.stdin.readline()
start = time.monotonic()
while True:
    status = x.XGrabPointer(dpy, x.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
    x.XSync(dpy, 0)
    if status == 0 or time.monotonic() - start > 0.3:
        break
    time.sleep(0.01)
print("grabbed" if status == 0 else f"refused {status}", flush=True)
time.sleep(float(sys.argv[1]))
x.XUngrabPointer(dpy, 0)
x.XSync(dpy, 0)
x.XCloseDisplay(dpy)
"""


class PointerHolder:
    """Another client that takes the pointer for a while, as a panel does while it handles a click."""

    def __init__(self, display, seconds):
        self.seconds = seconds
        self.proc = subprocess.Popen(["python3", "-c", GRAB, str(seconds)], env=display.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def grab(self):
        self.proc.stdin.write("go\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "grabbed"

    def wait(self):
        self.proc.wait(self.seconds + scaled(10))


def test_context_menu_opens_the_menu_once_the_host_lets_go_of_the_pointer(sni, display):
    display.start_wm()
    app, host = sni()
    # The host asks for the menu while it still holds the pointer from the click.
    # Held long enough that the checks below, slow on a busy machine, end well before it lets go, and
    # let go well within the five seconds the program keeps asking for the pointer.
    holder = PointerHolder(display, min(scaled(2.0), 3.5))
    holder.grab()
    try:
        host.context_menu(600, 400)
        holds_for(lambda: not app.trays()[0]["menu_open"], 0.5, what="no menu while the pointer is held",
                  stretch=False)
    finally:
        holder.wait()
    wait_for(lambda: app.trays()[0]["menu_open"], 5, what="menu open once the pointer is free")
    display.run("xdotool", "key", "Escape")
    wait_for(lambda: not app.trays()[0]["menu_open"], 5, what="menu closed")


def test_a_watcher_started_later_takes_over_from_xembed_and_hands_back(launch, display):
    display.start_wm()
    display.start_tray()
    app = launch(env=EN)
    xid = docked(app)["xid"]
    assert app.trays()[0]["protocol"] == "xembed"

    host = StatusNotifierDesktop(app.bus_address)
    try:
        host.wait_item()
        wait_for(lambda: app.trays()[0]["protocol"] == "status-notifier", 5, what="StatusNotifier protocol")
        # The XEmbed icon is gone from the tray host, not merely hidden.
        assert app.trays()[0]["xid"] == 0
        wait_for(lambda: "Bad" in display.run("sh", "-c", f"xwininfo -id {xid} 2>&1", check=False), 5,
                 what="XEmbed icon window destroyed")
        _, items = host.layout()
        assert len(items) == 12
        host.activate()
        wait_for(lambda: "setting" in app.windows(), 10, what="settings window")
    finally:
        host.close()

    # Without the watcher the XEmbed host shows the icon again.
    wait_for(lambda: app.trays()[0]["protocol"] == "xembed" and app.trays()[0]["xid"], 10, what="XEmbed again")
    assert "[ERROR]" not in app.log_text()


def test_without_any_tray_host_the_program_runs_and_a_watcher_finds_it(launch, display):
    app = launch(env=EN)
    tray, = app.trays()
    assert (tray["protocol"], tray["embedded"]) == ("", False)
    host = StatusNotifierDesktop(app.bus_address)
    try:
        host.wait_item()
        assert host.prop("Id") == "main-tray"
    finally:
        host.close()


def test_losing_the_session_bus_leaves_the_program_running_on_its_xembed_icon(sni, display):
    display.start_wm()
    display.start_tray()
    app, host = sni()
    assert app.trays()[0]["protocol"] == "status-notifier"
    app.bus.terminate()
    app.bus.wait(5)
    wait_for(lambda: app.trays()[0]["protocol"] == "xembed", 10, what="XEmbed icon after the bus ended")
    assert app.proc.poll() is None
    assert app.stop() == 0
