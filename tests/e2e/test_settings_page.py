"""The settings page in the real program against the stand-in service: the
sign-in gate, My Sprites with its previews and choices, the Settings tab's
writes reaching the file and the overlay, the companion box, About and
Products."""
from __future__ import annotations

import json
import subprocess
from datetime import date
from pathlib import Path

import pytest

from companion import CompanionService
from desktop import steady_screenshot
from harness import BINARY, launched, recorder_profile, wait_for
from test_pages_frame import write_settings
from test_account import DEMO_EMAIL, READY_SPRITES, auth, open_settings, settings_eval, sign_in_with_password, \
    wait_catalogue, wait_sign_in_card

VERSION = "0.3.4"
# Where a person looks at what the user saw.
SHOTS = BINARY.parent / "screenshots"


@pytest.fixture(scope="module")
def media(tmp_path_factory):
    """A small sprite for the stand-in: a clip with alpha and posters, made here."""
    root = tmp_path_factory.mktemp("media")
    mochi = root / "mochi"
    mochi.mkdir()
    ff = ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi"]
    subprocess.run(ff + ["-i", "color=c=orange@0.85:s=96x96:d=1:r=10,format=yuva420p",
                         "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", str(mochi / "idle.webm")], check=True)
    for name, colour in (("idle", "orange"), ("sit", "teal")):
        subprocess.run(ff + ["-i", f"color=c={colour}:s=96x96", "-frames:v", "1", str(mochi / f"{name}.png")],
                       check=True)
    (mochi / "sprite.json").write_text(json.dumps({
        "subjectKind": "pet", "scale": 1, "defaultAction": "idle",
        "actions": [{"name": "idle", "alpha": "idle.webm", "alphaMp4": "idle.mp4", "poster": "idle.png",
                     "durationMs": 1000, "triggers": ["idle"]}],
        "voice": {}, "sfx": {}}))
    return root


@pytest.fixture
def service(media):
    s = CompanionService(media=media)
    yield s
    s.stop()


def settings_doc(profile):
    p = profile.data_dir / "settings.json"
    try:
        return json.loads(p.read_text()).get("app", {}) if p.exists() else {}
    except ValueError:
        return {}  # caught while being replaced


def screenshot(app, name):
    """Keeps a picture of the screen for a person to look at, once the page has painted what it holds:
    two pictures in a row alike (or the last one, if something on it keeps moving)."""
    settings_eval(app, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
    SHOTS.mkdir(exist_ok=True)
    out = SHOTS / f"{name}.png"
    steady_screenshot(app.display).save_png(out)
    return out


def show_tab(app, tab):
    settings_eval(app, f"""
      for (let i = 0; i < 400 && !document.querySelector('.vlk-nav-item[data-tab="{tab}"]'); i++)
        await new Promise((r) => setTimeout(r, 50));
      document.querySelector('.vlk-nav-item[data-tab="{tab}"]').click();""")


OVERLAY_SCALE = "window.__velkamoBehavior?.settings().petScale"


def overlay_listening(app):
    """Waits until the overlay page hears setting changes: one told while a
    reloaded page has not mounted yet is lost. A probe size goes in and back out."""
    def takes(value):
        app.eval(f"""await window.__VELKAMO_IPC__.invoke('plugin:event|emit', {{event: 'settingWindowToPetOverlay',
            payloadJson: JSON.stringify({{message: 'setting-changed', dispatchType: 'Change pet scale', value: {value}}})}});
            return null""")
        try:
            return wait_for(lambda: app.eval(f"return {OVERLAY_SCALE} === {value}"), timeout=0.5)
        except TimeoutError:
            return False
    before = wait_for(lambda: app.eval(f"return {OVERLAY_SCALE}"), timeout=30, what="the overlay's store")
    probe = 1.5 if before != 1.5 else 1.6
    wait_for(lambda: takes(probe), timeout=30, what="the overlay listening")
    wait_for(lambda: takes(before), timeout=10, what="the overlay's size back")


def mark_overlay(app):
    """A mark that a reload of the overlay page takes away, and a record of what it heard."""
    overlay_listening(app)
    app.eval("""window.__mark = true; window.__heard = [];
        const ipc = window.__VELKAMO_IPC__;
        const id = ipc.addListener('settingWindowToPetOverlay', (p) => window.__heard.push(p));
        await ipc.invoke('plugin:event|listen', {event: 'settingWindowToPetOverlay', handler: id});
        return null""")


def overlay_reloaded(app):
    # A reload takes well under a second on an idle machine; a page held up by
    # a loaded one gets its time, and a probe it does not answer is asked again.
    def fresh():
        try:
            return app.eval("return document.readyState === 'complete' && window.__mark !== true", timeout=5)
        except Exception:
            return False
    wait_for(fresh, timeout=45, what="the overlay reloaded")


def signed_in_settings_tab(app):
    """Signs in with the settings window's form (the overlay reloads) and shows the Settings tab."""
    app.eval("window.__mark = true; return null")
    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    overlay_reloaded(app)
    wait_for(lambda: settings_eval(app, "return !document.querySelector('.vlk-login-overlay')"), what="signed in")
    show_tab(app, 1)
    return app


def card(app, sprite_id):
    # Two clips decoding on a busy machine can hold the page up for a while.
    return app.eval(f"""
      const c = document.querySelector('[data-sprite-id={json.dumps(sprite_id)}]');
      if (!c) return null;
      const v = c.querySelector('video[data-preview]');
      return {{active: c.classList.contains('is-active'),
              buttons: [...c.querySelectorAll('button')].map((b) => b.textContent),
              video: v ? {{src: v.src, playing: !v.paused, width: v.videoWidth, muted: v.muted, loop: v.loop}} : null,
              img: (i => i && {{src: i.src, width: i.naturalWidth}})(c.querySelector('img'))}};""", window="setting", timeout=40)


def shown(c):
    return c and ((c["video"] or {}).get("width", 0) > 0 or (c["img"] or {}).get("width", 0) > 0 and
                  not c["img"]["src"].startswith("http"))


def click(app, sprite_id, action):
    settings_eval(app, f"document.querySelector('[data-sprite-id={json.dumps(sprite_id)}] [data-action={action}]').click()")


def test_sign_in_gate_then_my_sprites_previews_and_choices(launch, profile, service):
    app = open_settings(launch(env=service.env()))
    # Signed out, the sign-in overlay covers the page below the title bar.
    wait_sign_in_card(app)
    assert settings_eval(app, "return !!document.querySelector('.vlk-titlebar') && !!document.querySelector('.vlk-login-overlay')")
    screenshot(app, "settings-signed-out")

    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    c = wait_catalogue(app, offline=False)
    assert c["ids"] == READY_SPRITES
    # Each card shows its sprite from this device's media cache (the keys of the
    # sprite runtime): a looping muted clip, or the poster where clips need the
    # compositor. The sprites still being made get no card.
    for sprite_id in READY_SPRITES:
        wait_for(lambda: shown(card(app, sprite_id)), timeout=60, what=f"{sprite_id} preview")
        got = card(app, sprite_id)
        if got["video"]:
            assert got["video"]["src"].startswith("blob:")
            assert got["video"]["muted"] and got["video"]["loop"] and got["video"]["playing"]
        else:
            assert not got["img"]["src"].startswith(service.origin), got
    cached = sorted(p.name for p in (profile.app_config_dir / "sprite-cache").rglob("*") if p.is_file())
    assert cached and all(name.endswith((".webm", ".png")) for name in cached), cached
    assert "Cached" in c["text"] or "Needs sync" in c["text"]
    screenshot(app, "settings-my-sprites")

    # Choosing a sprite is on disk before the overlay is told to reload.
    mark_overlay(app)
    assert card(app, "studio/Mochi Night")["buttons"] == ["Use this sprite", "Show together"]
    click(app, "studio/Mochi Night", "use")
    overlay_reloaded(app)
    assert auth(profile)["brisawen_selected_sprite"] == "studio/Mochi Night"
    wait_for(lambda: card(app, "studio/Mochi Night")["active"], what="active card")
    assert card(app, "studio/Mochi Night")["buttons"] == ["Active"]

    # A second sprite beside it.
    mark_overlay(app)
    click(app, "mochi", "second")
    overlay_reloaded(app)
    assert settings_doc(profile)["secondSpriteId"] == "mochi"
    wait_for(lambda: card(app, "mochi")["buttons"] == ["Use this sprite", "Remove from screen"], what="second on")
    mark_overlay(app)
    click(app, "mochi", "second")
    overlay_reloaded(app)
    assert settings_doc(profile)["secondSpriteId"] is None
    assert app.proc.poll() is None


SLIDER = "document.querySelector('[data-row=petScale] [role=slider]')"


def test_setting_change_reaches_the_overlay_and_stays_after_a_restart(launch, profile, service, display):
    app = open_settings(launch(env=service.env()))
    # Signed in, so the tab is what the user sees; the sign-in reloads the overlay.
    app.eval("window.__mark = true; return null")
    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    overlay_reloaded(app)
    wait_for(lambda: settings_eval(app, "return !document.querySelector('.vlk-login-overlay')"), what="signed in")
    mark_overlay(app)
    show_tab(app, 1)
    wait_for(lambda: settings_eval(app, f"return {SLIDER}?.getAttribute('aria-valuenow')") == "0.7", what="size slider")
    # Two steps up with the keyboard, as a user would from the thumb.
    for _ in range(2):
        settings_eval(app, f"""{SLIDER}.focus();
          {SLIDER}.dispatchEvent(new KeyboardEvent('keydown', {{key: 'ArrowRight', code: 'ArrowRight', bubbles: true}}));""")
    wait_for(lambda: settings_doc(profile).get("petScale") == pytest.approx(0.9), what="size in the file")
    heard = wait_for(lambda: app.eval("return window.__heard"), what="size in the overlay")
    assert [(h["dispatchType"], round(h["value"], 2)) for h in heard] == [("Change pet scale", 0.8), ("Change pet scale", 0.9)]
    # The overlay's own store, which sizes its sprite, took the new size.
    wait_for(lambda: app.eval(f"return {OVERLAY_SCALE}") == pytest.approx(0.9),
             what="size in the overlay's store")
    # A directly written field goes to the file and not to the overlay.
    settings_eval(app, """
      const el = document.querySelector('[data-field=nickname]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'Mika');
      el.dispatchEvent(new Event('input', {bubbles: true}));""")
    wait_for(lambda: settings_doc(profile).get("nickname") == "Mika", what="nickname in the file")
    assert len(app.eval("return window.__heard")) == 2
    screenshot(app, "settings-tab")
    app.stop()

    again = open_settings(launch(env=service.env()))
    show_tab(again, 1)
    wait_for(lambda: settings_eval(again, f"return {SLIDER}?.getAttribute('aria-valuenow')") == "0.9",
             what="size after the restart")
    wait_for(lambda: settings_eval(again, "return document.querySelector('[data-field=nickname]').value") == "Mika",
             what="nickname after the restart")


SLIDER_TRACK = """
  const row = document.querySelector('[data-row=%s]');
  row.scrollIntoView({block: 'center'});
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const t = row.querySelector('.mantine-Slider-trackContainer').getBoundingClientRect();
  const thumb = row.querySelector('[role=slider]');
  const b = thumb.getBoundingClientRect();
  return {left: t.left, right: t.right, y: t.top + t.height / 2, thumb: b.left + b.width / 2,
          shown: Number(thumb.getAttribute('aria-valuenow'))};"""


SLIDER_VALUE = "Number(document.querySelector('[data-row=%s] [role=slider]').getAttribute('aria-valuenow'))"


def slider_shown(app, name):
    return settings_eval(app, "return " + SLIDER_VALUE % name)


# Every press the page gets, and whether it landed on the slider it was aimed at.
PRESS_LOG = """
  if (!window.__presses) {
    window.__presses = [];
    document.addEventListener('mousedown', (e) => window.__presses.push(
      {x: e.clientX, y: e.clientY, row: e.target.closest('[data-row]')?.dataset.row ?? null,
       onSlider: !!e.target.closest('.mantine-Slider-root')}), {capture: true});
    document.addEventListener('mouseup', () => window.__releases++, {capture: true});
  }
  window.__presses.length = 0;
  window.__releases = 0;
  return null;"""


SHOWN_AFTER_A_FRAME = """
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return """ + SLIDER_VALUE


def steady_track(app, name):
    """The slider's place once two looks a frame apart agree: rows above it can still be
    growing (the companion box comes in when the account's data does)."""
    last = [None]

    def same():
        t = settings_eval(app, SLIDER_TRACK % name)
        was, last[0] = last[0], t
        return t if t == was else None
    return wait_for(same, timeout=20, what=f"{name} slider in place")


def move_slider(app, display, name, gesture, fraction):
    """A press on the track (a click) or on the thumb (a drag) as a quick hand does it: the
    release follows the last move at once. Answers the value the thumb shows afterwards.

    A press the page moved away from (it laid out again between the look and the press)
    is aimed again; a press on the slider that does not move it is the fault looked for."""
    from test_overlay import pointer_on  # that module uses this one's helpers
    missed = []
    for _ in range(3):
        t = steady_track(app, name)
        ox, oy = app.info(window="setting")["inner"][:2]
        y = round(oy + t["y"])
        to = round(ox + t["left"] + fraction * (t["right"] - t["left"]))
        start = round(ox + (t["thumb"] if gesture == "drag" else t["left"] + fraction * (t["right"] - t["left"])))
        settings_eval(app, PRESS_LOG)
        display.run("xdotool", "mousemove", str(start), str(y))
        wait_for(lambda: pointer_on(display, app.info(window="setting")["xid"]), what="pointer on the settings window")
        if gesture == "click":
            display.run("xdotool", "click", "1")
        else:
            steps = [round(start + (to - start) * i / 6) for i in range(1, 7)]
            args = ["mousedown", "1"]
            for x in steps:
                args += ["mousemove", str(x), str(y)]
            display.run("xdotool", *args, "mouseup", "1")
        press = wait_for(lambda: settings_eval(app, "return window.__presses[0] ?? null"), timeout=20,
                         what=f"the press on {name} reaching the page")
        if press["row"] == name and press["onSlider"]:
            # On a busy machine the moves can reach the page over several frames, each showing
            # its value: the one at release is drawn by the frame after the release.
            wait_for(lambda: settings_eval(app, "return window.__releases > 0"), timeout=20,
                     what=f"the release on {name} reaching the page")
            return wait_for(lambda: (lambda v: [v] if v != t["shown"] else None)(settings_eval(app, SHOWN_AFTER_A_FRAME % name)),
                            timeout=30, what=f"{name} moved by a press on it at {press} (aimed at {t})")[0]
        missed.append({"press": press, "aimed at": t})
    raise AssertionError(f"every press on {name} missed it: {missed}")


# [row, gesture, where on the track, the value shown at release (a pixel may round to the next step)]
SLIDER_MOVES = [
    ("petScale", "drag", 0.0, 0.2),
    ("voiceVolume", "click", 0.75, 0.75),
    ("sfxVolume", "drag", 1.0, 1.0),
    ("petScale", "click", 0.75, 1.6),
    ("voiceVolume", "drag", 0.0, 0.0),
    ("sfxVolume", "click", 0.25, 0.25),
    ("petScale", "drag", 1.0, 2.0),
]


def test_sliders_moved_with_the_mouse_save_the_value_shown_at_release(launch, profile, service, display):
    # The sprite takes no clicks, so none of the presses can land on it.
    write_settings(profile, {"language": "en", "allowPetInteraction": False})
    app = signed_in_settings_tab(open_settings(launch(env=service.env())))
    wait_for(lambda: settings_eval(app, f"return {SLIDER}?.getAttribute('aria-valuenow')") == "0.7", what="size slider")
    last = {}
    for name, gesture, fraction, want in SLIDER_MOVES:
        shown = move_slider(app, display, name, gesture, fraction)
        assert shown == pytest.approx(want, abs=0.101), (name, gesture, fraction, shown)
        wait_for(lambda: settings_doc(profile).get(name) == pytest.approx(shown), timeout=30,
                 what=f"{name} {shown} in the file (after {gesture} to {fraction})")
        last[name] = shown
    app.stop()
    assert {k: settings_doc(profile)[k] for k in last} == pytest.approx(last)

    again = open_settings(launch(env=service.env()))
    show_tab(again, 1)
    for name, value in last.items():
        wait_for(lambda: slider_shown(again, name) == pytest.approx(value), timeout=30,
                 what=f"{name} after the restart")


COMPANION_BOX = """
  const b = document.querySelector('[data-testid=companion-box]');
  if (!b) return null;
  const bg = (el) => getComputedStyle(el).backgroundColor;
  return {first: b.parentElement.firstElementChild === b, background: bg(b),
          title: b.querySelector('.vlk-companion-title').textContent,
          level: b.querySelector('[data-testid=companion-level]').textContent,
          counts: b.querySelector('[data-testid=companion-counts]').textContent,
          bar: b.querySelector('[role=progressbar]')?.getAttribute('aria-valuenow'),
          heading: !!b.querySelector('.vlk-companion-subtitle'),
          chips: [...b.querySelectorAll('[data-achievement]')].map((c) =>
            [c.dataset.achievement, c.textContent, c.title, bg(c)])};"""
YELLOW, INK_6 = "rgb(244, 190, 67)", "rgba(21, 21, 21, 0.06)"


def test_settings_tab_shows_the_companion_level_counts_and_achievements(launch, profile, service):
    # A record the overlay has kept for a while; today is already counted, so
    # the overlay's own start today changes nothing in it.
    today = date.today().isoformat()
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    record = {"firstDay": "2026-01-05", "days": 9, "lastDay": today, "interactions": 42,
              "log": [{"t": f"{today}T08:00:00.000Z", "e": "open"}],
              "counters": {"headpat": 20, "feed": 4, "click": 18}, "todayDate": today, "todayCount": 3}
    (profile.data_dir / "companion.json").write_text(json.dumps({"companion": record}))

    app = signed_in_settings_tab(open_settings(launch(env=service.env())))
    box = wait_for(lambda: settings_eval(app, COMPANION_BOX), timeout=20, what="companion box")
    assert json.loads((profile.data_dir / "companion.json").read_text())["companion"]["days"] == 9
    # Score 9 x 10 + 42 = 132: level 2, (132 - 40) / 110 of the way to level 3.
    assert {k: box[k] for k in ("first", "title", "level", "counts", "bar", "heading")} == {
        "first": True, "title": "Companion profile", "level": "Bond Lv2",
        "counts": "9 days together · 42 interactions", "bar": "84", "heading": True}
    assert box["background"] == "rgba(244, 190, 67, 0.12)"
    assert box["chips"] == [
        ["days7", "One Week Together", "100%", YELLOW],
        ["days30", "Monthly Buddy 30%", "30%", INK_6],
        ["days100", "100 Days 9%", "9%", INK_6],
        ["inter100", "100 Interactions 42%", "42%", INK_6],
        ["inter500", "Inseparable 8%", "8%", INK_6],
        ["feed10", "Feeder 40%", "40%", INK_6],
        ["headpat20", "Head Pat Pro", "100%", YELLOW],
        ["petting10", "Gentle Hands 0%", "0%", INK_6],
    ]
    screenshot(app, "settings-companion")


def test_about_and_products_show_the_version_and_open_the_data_folder(launch, profile, service):
    record = recorder_profile(profile)
    app = open_settings(launch(env=service.env()))
    wait_sign_in_card(app)
    # The page under the sign-in overlay still shows what it holds.
    show_tab(app, 3)
    wait_for(lambda: settings_eval(app, "return document.querySelector('[data-testid=about-version]')?.textContent")
             == f"Version {VERSION}", what="version in About")
    assert settings_eval(app, "return document.querySelector('.vlk-sidebar-foot').textContent") == f"v{VERSION}"
    assert "About Velkamo" in settings_eval(app, "return document.querySelector('.vlk-title').textContent")

    show_tab(app, 2)
    wait_for(lambda: settings_eval(app, "return document.querySelector('[data-testid=support-version]')?.textContent")
             == f"Version {VERSION}", what="version in Products")
    settings_eval(app, "document.querySelector('[data-row=supportFolder] button').click()")
    opened = wait_for(lambda: launched(record), what="data folder opened")
    assert Path(opened[0].removeprefix("file://")).resolve() == profile.data_dir.resolve()
    # No web address is built in, so none is offered.
    assert settings_eval(app, "return document.querySelector('[data-row=supportWebsite]')") is None
