"""What the pages store keeps the order it was written in, on the real program.

A sprite manifest's first action is its fallback and names its media cache, so the
manifest kept in "auth.json" must list its actions as the service sent them. The
user's path: sign in, choose a sprite, quit; the next start without the service
(or with its manifest route failing) draws the sprite from the cache under the
one name it was cached under."""
from __future__ import annotations

import json
import re

import pytest

from desktop import screenshot
from harness import wait_for
from test_account import DEMO_EMAIL, auth, open_settings, settings_eval, sign_in_with_password, wait_catalogue
from test_overlay import desktop, display, drawn, start, state, try_state, wait_status, wait_still  # noqa: F401
from test_settings_page import card, click, shown
from test_sprite import standin  # noqa: F401  (the fixture)

CHOSEN = "studio/Mochi Night"
MANIFEST_KEY = "brisawen_cached_sprite_manifest:" + CHOSEN


def cache_namespace(manifest):
    """The media cache's name for a sprite: the tail of its first action's clip (or poster) address."""
    for action in manifest["actions"].values():
        url = action.get("alpha") or action.get("poster")
        if url:
            return re.sub(r"[^A-Za-z0-9]", "_", url)[-48:]
    return "sprite"


def cached_clips(profile):
    """The clips and posters in the media cache (voice lines are named after the sprite's id)."""
    d = profile.app_config_dir / "sprite-cache"
    return sorted(p.name for p in d.iterdir() if p.suffix in (".webm", ".mp4", ".png")) if d.exists() else []


def overlay_ready_again(app):
    """The overlay page has reloaded since it was marked, and its sprite is loaded."""
    def ready():
        s = try_state(app)
        try:
            fresh = app.eval("return window.__mark !== true", timeout=5)
        except Exception:
            return None
        return s if fresh and s and s["status"] == "ready" else None
    return wait_for(ready, timeout=90, what="the overlay reloaded with the chosen sprite")


def choose_sprite(app, profile):
    """Signs in and uses the sprite CHOSEN, in the settings window, as a user does."""
    open_settings(app)
    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    wait_catalogue(app, offline=False)
    wait_status(app, "ready")
    wait_for(lambda: shown(card(app, CHOSEN)), timeout=60, what="the chosen sprite's preview")
    app.eval("window.__mark = true; return null")
    click(app, CHOSEN, "use")
    wait_for(lambda: auth(profile).get("brisawen_selected_sprite") == CHOSEN, what="choice on disk")
    overlay_ready_again(app)
    app.window_action("close", window="setting")
    wait_for(lambda: "setting" not in app.windows(), timeout=20, what="settings window closed")


def service_stopped(service):
    service.stop()


def manifest_route_failing(service):
    # Only this sprite's manifest route: the list, the active sprite and the media still answer.
    assert service.fail("/api/sprite/studio*", "server_error_json")[0] == 200


@pytest.mark.parametrize("outage", [service_stopped, manifest_route_failing], ids=lambda f: f.__name__)
def test_the_chosen_sprite_comes_back_from_the_cache_after_a_restart(launch, profile, standin, desktop, outage,
                                                                     tmp_path):
    sent = standin.get("/api/sprite/" + CHOSEN.replace("/", "%2F").replace(" ", "%20") + "/manifest")
    namespace = cache_namespace(sent)

    app = start(launch, profile, standin)
    wait_status(app, "needs-activation")
    choose_sprite(app, profile)

    # The stored manifest lists its actions as the service sent them.
    stored = auth(profile)[MANIFEST_KEY]
    assert list(stored["actions"]) == list(sent["actions"])
    assert list(stored) == list(sent)
    before = cached_clips(profile)
    assert before and all(name.startswith(namespace + "_") for name in before), before
    app.stop()
    media_before = len(standin.requests("/media/")) if standin.proc.poll() is None else 0

    outage(standin)
    app = start(launch, profile, standin)
    s = wait_status(app, "ready", timeout=90)
    assert s["statusBox"] is None and s["sprites"] == 1
    sprite = wait_still(app)
    box = (round(sprite["x"]), round(sprite["y"]), round(sprite["w"]), round(sprite["h"]))
    shot = wait_for(lambda: (lambda sh: sh if drawn(sh, box) > 0.15 else None)(screenshot(desktop)), timeout=30,
                    interval=0.5, what="the sprite on screen")
    shot.save_png(tmp_path / "from-the-cache.png")
    assert "manifest load failed" not in app.log_text()
    assert state(app)["statusBox"] is None

    # One cache, under the name it had: nothing of the sprite is kept twice.
    after = cached_clips(profile)
    assert all(name.startswith(namespace + "_") for name in after), after
    assert set(before) <= set(after)
    if standin.proc.poll() is None:
        again = [r["url"] for r in standin.requests("/media/")[media_before:]]
        assert not [u for u in again if u.split("?")[0].rsplit("/", 1)[-1] in {"idle.webm", "idle.png"}], again
    # The stored manifest is still in the service's order after the second run wrote the file.
    assert list(auth(profile)[MANIFEST_KEY]["actions"]) == list(sent["actions"])


def test_a_page_document_keeps_its_member_order_and_command_answers_are_sorted(launch, profile):
    app = launch()
    path = str(profile.data_dir / "order.json")
    doc = {"walk": {"z": 1, "a": [{"y": 2, "b": 3}]}, "idle": None, "Zed": 1, "alpha": True}
    got = app.eval(f"""
      const ipc = window.__VELKAMO_IPC__;
      const rid = await ipc.invoke('plugin:store|load', {{path: {json.dumps(path)},
                                                         options: {{autoSave: false, defaults: {{d2: 1, d1: 2}}}}}});
      await ipc.invoke('plugin:store|set', {{rid, key: 'doc', value: {json.dumps(doc)}}});
      await ipc.invoke('plugin:store|save', {{rid}});
      await ipc.invoke('plugin:store|reload', {{rid}});
      const [value] = await ipc.invoke('plugin:store|get', {{rid, key: 'doc'}});
      return {{get: JSON.stringify(value), keys: await ipc.invoke('plugin:store|keys', {{rid}}),
              entries: JSON.stringify(await ipc.invoke('plugin:store|entries', {{rid}}))}};
    """)
    assert got["get"] == json.dumps(doc, separators=(",", ":"))
    assert got["keys"] == ["d2", "d1", "doc"]
    assert got["entries"] == json.dumps([["d2", 1], ["d1", 2], ["doc", doc]], separators=(",", ":"))
    assert (profile.data_dir / "order.json").read_text() == json.dumps({"d2": 1, "d1": 2, "doc": doc}, indent=2)

    # What the native side builds lists its keys sorted, as the page receives it.
    keys = app.eval("""
      const ipc = window.__VELKAMO_IPC__;
      const [monitor] = await ipc.invoke('list_monitors');
      return {monitor: Object.keys(monitor), battery: Object.keys(await ipc.invoke('get_battery_status')),
              cursor: Object.keys(await ipc.invoke('get_mouse_position')),
              signals: Object.keys(await ipc.invoke('get_system_signals'))};
    """)
    for name, listed in keys.items():
        assert listed == sorted(listed), name
    assert keys["monitor"] == ["height", "index", "name", "scaleFactor", "width", "x", "y"]
    assert keys["battery"] == ["charging", "percent"]
