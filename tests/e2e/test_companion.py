"""The companion features in the real overlay, signed in through the settings
form against the stand-in service: the stats panel and feeding, chat through
the service, the companion card, reading aloud in Chinese, and the desktop
awareness that silences the sprite behind a full-screen or meeting window."""
from __future__ import annotations

import json
import os
import re
import subprocess
import time
import urllib.request
from pathlib import Path

import pytest

from harness import holds_for, process_environment, scaled, wait_for
from standin import StandIn
from test_account import DEMO_EMAIL, FILL, open_settings, settings_eval, sign_in_with_password
from test_commands import activate_window, start_client, switches
from test_overlay import hover
from test_pages_frame import write_settings

HERE = Path(__file__).resolve().parent


@pytest.fixture
def service():
    s = StandIn()
    yield s
    s.stop()


def status(app, timeout=5):
    """The overlay's load status, or None while its page reloads."""
    try:
        return app.eval("return document.querySelector('[data-page=overlay]')?.dataset.status ?? null",
                        timeout=timeout)
    except Exception:
        # A request that ran into the reload starts the next one on a new connection (the harness sees to it).
        return None


def sprite_box(app):
    return app.eval("""const w = document.querySelector('[data-testid=sprite-layer] > div');
if (!w) return null; const r = w.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]""")


def signed_in_overlay(launch, profile, service, settings=None, env=None, language="en"):
    """The program signed in as the demo account, its overlay showing the active sprite."""
    write_settings(profile, {"language": language, "allowRoaming": False, "followMouse": False,
                             "followMouseGaze": False, **(settings or {})})
    app = launch(env={**service.env(), **(env or {})})
    wait_for(lambda: status(app) == "needs-activation", timeout=30, what="overlay asking to sign in")
    open_settings(app)
    # The overlay takes its language from the storage both pages share when it reloads after the sign-in.
    settings_eval(app, f"localStorage.setItem('language', {json.dumps(language)}); return null")
    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    wait_for(lambda: status(app) == "ready", timeout=60, what="sprite ready in the overlay")
    app.window_action("close", window="setting")
    wait_for(lambda: "setting" not in app.windows(), timeout=10, what="settings window closed")
    wait_standing(app)
    return app


def wait_standing(app):
    def still():
        a = sprite_box(app)
        time.sleep(scaled(0.3))  # long enough for a slow page to show a move
        b = sprite_box(app)
        return a and a == b and a[2] > 20
    wait_for(still, timeout=20, what="sprite standing still")


def bubble(app):
    return app.eval("""const b = document.querySelector('[data-testid=speech-bubble]');
return b ? {text: b.textContent, visible: b.dataset.visible === 'true'} : null""")


def wait_bubble(app, want, timeout=20):
    """Waits for a visible bubble whose text is `want` (or passes the predicate `want`)."""
    test = want if callable(want) else (lambda t: t == want)
    return wait_for(lambda: (lambda b: b["text"] if b and b["visible"] and test(b["text"]) else None)(bubble(app)),
                    timeout=timeout, what=f"bubble {want!r}")


def sprite_centre(app):
    """The sprite's centre in screen pixels."""
    left, top, w, h = sprite_box(app)
    x, y = app.info()["inner"][:2]
    assert w > 20 and h > 20
    return int(x + left + w / 2), int(y + top + h / 2)


def click_sprite(app, display, button=1):
    # The pointer loop lets the window take the mouse once the cursor is over the sprite.
    hover(app, display, *sprite_centre(app))
    display.run("xdotool", "click", str(button))


def clicked_open(app, display, button, selector, what):
    """Clicks the sprite until `selector` shows: under load the pointer loop may not have taken the mouse yet."""
    for attempt in range(3):
        click_sprite(app, display, button)
        try:
            return wait_for(lambda: app.eval(f"return !!document.querySelector({json.dumps(selector)})"),
                            timeout=15, what=what)
        except TimeoutError:
            if attempt == 2:
                raise


def open_stats(app, display):
    clicked_open(app, display, 1, "[data-testid=stats-content]", "stats panel")


def stats_buttons(app):
    return app.eval("""return [...document.querySelectorAll('[data-testid=stats-panel] button')]
  .map(b => ({text: b.textContent, disabled: b.disabled}))""")


def click_stats_button(app, prefix):
    assert app.eval(f"""const b = [...document.querySelectorAll('[data-testid=stats-panel] button')]
  .find(b => b.textContent.startsWith({json.dumps(prefix)}));
if (!b) return false; b.click(); return true""")


def menu_action(app, display, label):
    clicked_open(app, display, 3, "[data-testid=context-menu]", "context menu")
    assert app.eval(f"""const b = [...document.querySelectorAll('[data-testid=context-menu] button')]
  .find(b => b.textContent === {json.dumps(label)});
if (!b) return false; b.click(); return true"""), label


def companion_record(profile):
    p = profile.data_dir / "companion.json"
    return json.loads(p.read_text())["companion"] if p.exists() else None


def send_chat(app, text):
    app.eval(FILL + f"""
set('[data-testid=chat-input]', {json.dumps(text)});
document.querySelector('[data-testid=chat-send]').click(); return null""")


def chat_directly(service, message):
    req = urllib.request.Request(service.api + "/sprite/chat", data=json.dumps({"message": message}).encode(),
                                 headers={"Authorization": "Bearer demo-token", "Content-Type": "application/json"},
                                 method="POST")
    with urllib.request.urlopen(req, timeout=scaled(15)) as r:
        return json.loads(r.read())


def rgb(path: Path):
    """The picture's width, height and RGB bytes, transparent parts over white."""
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", f"{path}[0]"], capture_output=True, text=True,
                                   check=True).stdout.split())
    data = subprocess.run(["convert", str(path), "-background", "white", "-alpha", "remove", "-alpha", "off",
                           "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    assert len(data) == w * h * 3
    return w, h, data


def px(img, x, y):
    w, _, data = img
    i = (int(y) * w + int(x)) * 3
    return data[i:i + 3]


def test_stats_panel_feeding_chat_and_card(launch, profile, display, service):
    app = signed_in_overlay(launch, profile, service)

    # A click opens the stats panel with today's figures: one interaction, three feeds of each kind left.
    open_stats(app, display)
    assert [b["text"] for b in stats_buttons(app)] == ["Water 3/3", "Treat 3/3", "Chat", "Card"]
    assert app.eval("return document.querySelector('[data-testid=stats-bond]').textContent").endswith("Lv1")

    # Three waters a day: the button counts down and stops; every feeding is recorded.
    for left in (2, 1, 0):
        click_stats_button(app, "Water")
        wait_for(lambda: stats_buttons(app)[0]["text"] == f"Water {left}/3", timeout=10, what=f"{left} waters left")
    wait_bubble(app, "Gulp gulp — thanks for the water!")
    assert stats_buttons(app)[0]["disabled"] is True
    assert stats_buttons(app)[1] == {"text": "Treat 3/3", "disabled": False}
    # 30 + three feeds × 10 + four interactions today (the click and the feeds).
    wait_for(lambda: app.eval("return document.querySelector('[data-testid=stats-energy]').dataset.pct") == "64",
             timeout=10, what="energy after three waters")
    rec = wait_for(lambda: (lambda r: r if r and r.get("counters", {}).get("feed") == 3 else None)(
        companion_record(profile)), timeout=10, what="feeds recorded")
    assert rec["interactions"] == 4 and rec["counters"]["click"] == 1 and rec["days"] == 1

    # The menu entry stays and answers that the sprite is full.
    menu_action(app, display, "Give water")
    wait_bubble(app, "I'm full for today — see you tomorrow~")
    assert companion_record(profile)["counters"]["feed"] == 3

    # Chat: the message reaches the service with the account's token; the answer shows in the bubble.
    menu_action(app, display, "Chat with it")
    wait_for(lambda: app.eval("return document.activeElement?.dataset.testid") == "chat-input", timeout=10,
             what="chat input focused")
    send_chat(app, "  hello there  ")
    wait_bubble(app, 'you said "hello there". I\'m always happy to chat!', timeout=30)
    (sent,) = [r for r in service.requests("/api/sprite/chat") if r["method"] == "POST"]
    body = json.loads(sent["body"])
    assert body["message"] == "hello there" and body["locale"] == "en" and body["nickname"] == ""
    assert re.search(r"\d{4}", body["clientTime"]) and re.search(r"\d{2}:\d{2}", body["clientTime"])
    assert sent["headers"].get("authorization") == "Bearer demo-token"
    wait_for(lambda: companion_record(profile)["counters"].get("chat") == 1, timeout=10, what="chat recorded")

    # A failing service and a used-up allowance each answer with their own line; the panel stays usable.
    service.fail("/api/sprite/chat", "server_error_json", times=1)
    send_chat(app, "are you there?")
    wait_bubble(app, "Oops, I spaced out — ask me again?", timeout=30)
    while chat_directly(service, "filler").get("ok"):
        pass
    send_chat(app, "one more")
    wait_bubble(app, "We've chatted a lot today — see you tomorrow~", timeout=30)
    assert app.eval("return document.querySelector('[data-testid=chat-input]').disabled") is False
    assert companion_record(profile)["counters"]["chat"] == 1

    # The card: a 720 × 960 PNG in the data folder whose circle shows the sprite's poster.
    app.eval("document.querySelector('[data-testid=chat-panel] button[aria-label=close]').click(); return null")
    open_stats(app, display)
    click_stats_button(app, "Card")
    wait_bubble(app, "Companion card saved — go share it!", timeout=30)
    cards = list((profile.data_dir / "cards").glob("companion-card-*.png"))
    assert len(cards) == 1 and re.fullmatch(r"companion-card-\d{4}-\d{2}-\d{2}\.png", cards[0].name)
    assert cards[0].read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    card = rgb(cards[0])
    assert card[:2] == (720, 960)

    manifest = service.get("/api/sprite/desktop/active")["manifest"]
    idle = manifest["actions"][manifest.get("defaultAction") or "idle"]
    poster_file = profile.root / "poster.png"
    with urllib.request.urlopen(idle["poster"], timeout=scaled(15)) as r:
        poster_file.write_bytes(r.read())
    poster = rgb(poster_file)
    pw, ph = poster[:2]
    scale = max(290 / pw, 290 / ph)
    points = [(dx, dy) for dx in range(-100, 101, 20) for dy in range(-100, 101, 20)]
    near = sum(1 for dx, dy in points
               if all(abs(a - b) <= 40 for a, b in zip(px(card, 360 + dx, 340 + dy),
                                                         px(poster, pw / 2 + dx / scale, ph / 2 + dy / scale))))
    colours = {bytes(px(card, 360 + dx, 340 + dy)) for dx, dy in points}
    assert near >= 0.85 * len(points), (near, len(points))
    # The poster, not a blank circle.
    assert len(colours) > 5

    # The native speaker starts quietly even without a sound card, and the program goes on.
    assert app.invoke("speak_line", {"text": "你好", "lang": "zh", "volume_percent": 80, "rate_percent": 105}) == {"ok": None}
    holds_for(lambda: app.proc.poll() is None and status(app) == "ready", 1.0, what="the program running on")


# [case, the bytes of "companion.json" before the start]
UNUSABLE_RECORDS = [
    ("cut short", b'{\n  "companion": {\n    "firstDay": "2026-01-05",\n    "days": 9,\n    "las'),
    ("empty", b""),
    ("null", b"null"),
    ("wrong types", json.dumps({"companion": {"firstDay": "2026-01-05", "days": "9", "lastDay": 7,
                                              "interactions": None, "log": "x"}}).encode()),
]


def test_an_unusable_companion_record_is_kept_beside_a_new_one_that_counts(launch, profile, display, service):
    app = signed_in_overlay(launch, profile, service)
    record_file = profile.data_dir / "companion.json"

    def readable_record():
        try:
            return companion_record(profile)
        except (ValueError, TypeError):  # still the unusable file
            return None

    for case, unusable in UNUSABLE_RECORDS:
        app.stop()
        for old in profile.data_dir.glob("companion.json*"):
            old.unlink()
        record_file.write_bytes(unusable)
        app = launch(env=service.env())
        # The overlay's start counts the day again in a new record...
        rec = wait_for(lambda: (lambda r: r if r and r.get("days") == 1 else None)(readable_record()), timeout=60,
                       what=f"{case}: the day counted in a new record")
        assert rec["interactions"] == 0 and [e["e"] for e in rec["log"]] == ["open"], (case, rec)
        # ...and the bytes it could not use lie beside it, as they were.
        copies = sorted(profile.data_dir.glob("companion.json.unreadable-*"))
        assert [c.read_bytes() for c in copies] == [unusable], (case, copies)
        assert re.fullmatch(r"companion\.json\.unreadable-\d{4}-\d{2}-\d{2}-\d{6}", copies[0].name)
        assert "kept as companion.json.unreadable-" in app.log_text()
        # The next interaction is counted too.
        wait_for(lambda: status(app) == "ready", timeout=60, what="sprite ready")
        wait_standing(app)
        open_stats(app, display)
        rec = wait_for(lambda: (lambda r: r if r and r.get("interactions") == 1 else None)(readable_record()),
                       timeout=20, what=f"{case}: the click counted")
        assert rec["counters"] == {"click": 1} and rec["days"] == 1
        assert sorted(profile.data_dir.glob("companion.json.unreadable-*")) == copies


def test_chinese_lines_are_read_aloud_by_the_native_speaker(launch, profile, display, service, tmp_path):
    # A stand-in for espeak-ng that records how it was called.
    shim = tmp_path / "bin"
    shim.mkdir()
    record = tmp_path / "spoken.txt"
    environ = tmp_path / "speaker-environ"
    (shim / "espeak-ng").write_text(f'#!/bin/sh\nenv -0 > "{environ}"\nprintf "%s\\n" "$*" >> "{record}"\n'
                                    f'cat >> "{record}"\nprintf "\\n--\\n" >> "{record}"\n')
    (shim / "espeak-ng").chmod(0o755)
    app = signed_in_overlay(launch, profile, service, settings={"speakLines": True, "voiceVolume": 0.8},
                            env={"PATH": f"{shim}:{os.environ['PATH']}"}, language="zh")
    open_stats(app, display)
    click_stats_button(app, "喂水")
    line = wait_bubble(app, "咕噜咕噜——谢谢你的水！")
    # Other lines may be spoken too (a busy machine gets its processor remark): each went the same way.
    def spoken():
        text = record.read_text(encoding="utf-8") if record.exists() else ""
        return [tuple(e.split("\n", 1)) for e in text.split("\n--\n") if e.strip()]
    wait_for(lambda: any(t == line for _, t in spoken()), timeout=10, what="line spoken")
    assert {args for args, _ in spoken()} == {"-b 1 -v cmn -a 80 -s 183"}
    # The speaker starts with the user's environment, not the switches the program set for its engine.
    assert switches(process_environment(environ.read_bytes())) == switches(app.env)


def tooltip(app):
    trays = app.trays()
    return trays[0]["tooltip"] if trays else None


def named_program(tmp_path, name, target):
    """A link named like an application, so the started process carries that name."""
    link = tmp_path / name
    link.symlink_to(target)
    return link


def test_full_screen_and_meeting_windows_silence_the_sprite(launch, profile, display, service, tmp_path):
    display.start_wm()
    app = signed_in_overlay(launch, profile, service)
    wait_for(lambda: tooltip(app) == "Velkamo · With you", timeout=10, what="normal tooltip")

    full = start_client(display, "film", "fullscreen")
    wait_for(lambda: tooltip(app) == "Velkamo · Quiet mode", timeout=25, what="busy behind a full-screen window")
    music = subprocess.Popen([str(named_program(tmp_path, "spotify", "/bin/sleep")), "300"])
    try:
        # A remark made before the window came to the front (a busy machine's processor load) runs out first.
        wait_for(lambda: not (bubble(app) or {}).get("visible"), timeout=10, what="no bubble")
        asked = len(service.requests("/api/pet/"))
        # Longer than a chatter cycle and two signals polls: no line, no reaction, no bubble request.
        holds_for(lambda: not (bubble(app) or {}).get("visible"), 35, interval=0.5, what="no bubble", stretch=False)
        assert len(service.requests("/api/pet/")) == asked

        # Every text the bubble shows, so a line replaced at once by another reaction still counts.
        app.eval("""const b = document.querySelector('[data-testid=speech-bubble]'); window.__said = [];
new MutationObserver(() => window.__said.push(b.textContent)).observe(b, {childList: true, characterData: true, subtree: true});
return null""")
        # The window gone, the music player gets its dance and line, and the chatter comes back.
        display.run("xdotool", "windowkill", str(full), check=False)
        wait_for(lambda: tooltip(app) == "Velkamo · With you", timeout=25, what="busy cleared")
        music_lines = {"Nice track — let's groove!", "Music time is the best time!", "Feel the beat, move with me!"}
        # On a busy machine the poll that finds the player can find the processor or memory load high too, and
        # that remark takes the bubble in the same poll; each comes at most once a quarter hour, so one of the
        # player's next reactions (20 to 45 s apart, on 15 s polls) has the bubble to itself.
        wait_for(lambda: music_lines & set(app.eval("return window.__said")), timeout=15 + 2 * 60, what="music line")
        wait_for(lambda: len(service.requests("/api/pet/")) > asked, timeout=35, what="chatter asking for a line")
    finally:
        music.terminate()
        music.wait()

    # A meeting application in front makes the sprite busy; another window in front ends it.
    start_client(display, "call", "normal", 100, 100, 300, 200, activate=False)
    meeting = subprocess.Popen([str(named_program(tmp_path, "zoom", "/usr/bin/python3")), str(HERE / "x_client.py"),
                                "meeting", "normal", "500", "100", "300", "200"], env=display.env)
    try:
        xid = int(wait_for(lambda: display.run("xdotool", "search", "--onlyvisible", "--name", "^meeting$",
                                               check=False).split() or None, timeout=15, what="meeting window")[0])
        activate_window(display, xid)
        wait_for(lambda: tooltip(app) == "Velkamo · Quiet mode", timeout=20, what="busy in a meeting")
        other = int(display.run("xdotool", "search", "--onlyvisible", "--name", "^call$").split()[0])
        activate_window(display, other)
        wait_for(lambda: tooltip(app) == "Velkamo · With you", timeout=20, what="meeting in the background")
    finally:
        meeting.terminate()
        meeting.wait()


def record_bubbles(app):
    """Keeps every text the bubble shows, so a line replaced at once by the next still counts."""
    app.eval("""const b = document.querySelector('[data-testid=speech-bubble]'); window.__said = [];
new MutationObserver(() => window.__said.push(b.textContent)).observe(b, {childList: true, characterData: true, subtree: true});
return null""")


def said(app):
    return app.eval("return window.__said")


def test_birthday_weather_reminder_and_focus_at_their_times(launch, profile, display, service):
    today = time.strftime("%m-%d")
    app = signed_in_overlay(launch, profile, service, settings={
        "nickname": " Ann ", "birthday": f"1990-{today}", "weatherCity": "London",
        "customReminderText": "Stretch your legs", "customReminderMins": 1})
    record_bubbles(app)
    ready = time.monotonic()

    # The hourly check finds the birthday 15 s after ready, the weather check the rain 20 s after.
    birthday = "Happy birthday, Ann! Have a wonderful day!"
    rain = "Ann, Rain today — don't forget your umbrella."
    wait_for(lambda: {birthday, rain} <= set(said(app)), timeout=40, what="birthday and rain")
    assert said(app).index(birthday) < said(app).index(rain)
    assert time.monotonic() - ready >= 14
    weather = [r for r in service.requests("/api/sprite/weather")]
    assert [r["url"] for r in weather] == ["/api/sprite/weather?city=London"]
    assert "authorization" not in weather[0]["headers"]
    day = time.strftime("%Y-%m-%d")
    keys = app.eval("return Object.keys(localStorage).filter(k => k.startsWith('vlk_')).sort()")
    assert f"vlk_daily_birthday_{day}" in keys and f"vlk_weather_rain_{day}" in keys

    # The reminder comes one full minute after the first check saw it.
    wait_for(lambda: "Ann, Stretch your legs" in said(app), timeout=60, what="reminder")
    assert time.monotonic() - ready >= 55

    # Focus: the menu starts it with its line and then offers to end it; ending is silent.
    menu_action(app, display, "Focus for 25 min")
    wait_for(lambda: "Ann, Focus time! I'll keep you quiet company." in said(app), timeout=10, what="focus line")
    count = len(said(app))
    menu_action(app, display, "End focus mode")
    clicked_open(app, display, 3, "[data-testid=context-menu]", "context menu")
    labels = app.eval("return [...document.querySelectorAll('[data-testid=context-menu] button')].map(b => b.textContent)")
    assert "Focus for 25 min" in labels
    assert not any("Focus" in t or "Break" in t for t in said(app)[count:])
