"""Sprite manifests from the companion service in the real program: a hostile or
broken service (media addresses of the user's files or of the program's own pages,
relative addresses, bodies of 150 MB, absurd numbers) is refused with a clear
error, nothing lands outside the media cache and the page keeps answering; a
sprite whose actions have only the stacked-alpha clip is drawn by the overlay,
not shown as posters (its pixels: test_sprite.py)."""
from __future__ import annotations

import json
import time
import urllib.parse

import pytest

from harness import wait_for
from test_companion import signed_in_overlay, status
from test_sprite import MOUNT, desktop, overlay, standin  # noqa: F401  (the fixtures)

HUGE = 150 * 1024 * 1024


def asset_url(path) -> str:
    return "asset://localhost/" + urllib.parse.quote(str(path), safe="")


def files_under(root):
    return {p.relative_to(root): p.stat().st_size for p in root.rglob("*") if p.is_file()}


def with_first_clip(manifest, url, field="alpha"):
    """The manifest with the first action's clip (or poster) at `url`."""
    m = json.loads(json.dumps(manifest))
    first = next(iter(m["actions"]))
    m["actions"][first][field] = url
    return m


def start_load(app, manifest):
    """Starts a sprite's load in the page; `load_result` answers once it has settled."""
    app.eval(MOUNT + """
const rt = new S.SpriteRuntime(host, {});
window.__rt = rt;
window.__result = null;
rt.load(S.parseSpriteManifest(%s)).then(
  () => { window.__result = {ok: true, rect: rt.getScreenRect()}; },
  (e) => { window.__result = {error: String(e && e.message || e)}; rt.dispose(); });
return null;
""" % json.dumps(manifest))


def load_result(app, timeout=60):
    """The load's outcome; meanwhile every call into the page must come back at once."""
    slowest = 0.0
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        t0 = time.monotonic()
        result = app.eval("return window.__result", timeout=30)
        slowest = max(slowest, time.monotonic() - t0)
        if result:
            return result, slowest
        time.sleep(0.2)
    raise TimeoutError(f"the load did not settle in {timeout} s")


# [case, how the manifest is made hostile (profile, stand-in origin, manifest), what the error says]
REFUSED = [
    ("the user's settings through the asset scheme",
     lambda p, o, m: with_first_clip(m, asset_url(p.data_dir / "settings.json")),
     'refused media address: the scheme "asset:" is not fetched (only https)'),
    ("the program's own page",
     lambda p, o, m: with_first_clip(m, "velkamo://localhost/index.html"),
     'refused media address: the scheme "velkamo:" is not fetched (only https)'),
    ("a relative address",
     lambda p, o, m: with_first_clip(m, "index.html"),
     "refused media address: not an absolute https address"),
    ("plain http to another computer",
     lambda p, o, m: with_first_clip(m, "http://media.example.com/idle.webm"),
     "refused media address: plain http to media.example.com (only https)"),
    ("a 150 MB clip that says so",
     lambda p, o, m: with_first_clip(m, f"{o}/generated/{HUGE}"),
     "asset download refused: larger than 16 MiB"),
    ("a 150 MB clip that does not say so",
     lambda p, o, m: with_first_clip(m, f"{o}/generated/{HUGE}?length=none"),
     "asset download refused: larger than 16 MiB"),
]


@pytest.mark.parametrize("case,hostile,error", REFUSED, ids=[c[0] for c in REFUSED])
def test_a_hostile_clip_is_refused_with_a_clear_error_and_nothing_is_written(overlay, standin, profile, case,
                                                                             hostile, error):
    app = overlay
    manifest = hostile(profile, standin.origin, standin.get("/api/sprite/mochi/manifest"))
    before = files_under(profile.appdata)
    start_load(app, manifest)
    result, slowest = load_result(app)
    assert result == {"error": error}
    # The page answered all along (a 150 MB body used to hold it up for minutes; this
    # leaves room for a loaded machine).
    assert slowest < 10, f"the page took {slowest:.1f} s to answer"
    # Nothing was written: no cache file, and nothing anywhere else in the user's folders.
    assert files_under(profile.appdata).keys() - before.keys() <= {profile.data_dir.relative_to(profile.appdata) / "Velkamo.log"}
    cache = profile.app_config_dir / "sprite-cache"
    assert not (cache.exists() and any(cache.iterdir())), sorted(cache.iterdir())
    # No request for the huge body beyond the refusal, and none at all for an address that is refused outright.
    if "generated" not in json.dumps(manifest):
        assert standin.requests("/generated") == []


def test_a_hostile_poster_sound_and_voice_line_are_left_out_and_the_sprite_still_loads(overlay, standin, profile):
    app = overlay
    settings = asset_url(profile.data_dir / "settings.json")
    manifest = with_first_clip(standin.get("/api/sprite/mochi/manifest"), settings, field="poster")
    manifest["sfx"] = {**manifest["sfx"], "idle": "velkamo://localhost/index.html"}
    manifest["voice"] = {**manifest["voice"], "hostile_line": settings}
    start_load(app, manifest)
    result, _ = load_result(app)
    assert result.get("ok"), result
    parsed = app.eval("const S = await window.__velkamoSprites(); const m = S.parseSpriteManifest(%s);"
                      "return [m.sfx.idle ?? null, m.voice.hostile_line ?? null, Object.keys(m.voice).length]"
                      % json.dumps(manifest))
    assert parsed[:2] == [None, None] and parsed[2] == len(manifest["voice"]) - 1
    settings_bytes = (profile.data_dir / "settings.json").read_bytes()
    cached = [p for p in (profile.app_config_dir / "sprite-cache").iterdir()]
    assert cached and not any(p.read_bytes() == settings_bytes for p in cached)
    first = next(iter(manifest["actions"]))
    assert not any(p.name.endswith(f"_{first}_poster.png") for p in cached)


def test_absurd_numbers_are_brought_into_range_before_the_layout(overlay, standin):
    app = overlay
    manifest = standin.get("/api/sprite/mochi/manifest")
    manifest["scale"] = 1e308
    first, second = list(manifest["actions"])[:2]
    manifest["actions"][first]["durationMs"] = 1e308
    manifest["actions"][second]["durationMs"] = -2500
    start_load(app, manifest)
    result, _ = load_result(app)
    assert result.get("ok"), result
    # The largest size a manifest may ask for (3) at the user's size 1: a box of finite pixels.
    rect = result["rect"]
    assert rect["width"] == pytest.approx(780) and rect["height"] == pytest.approx(780), rect
    durations = app.eval("const S = await window.__velkamoSprites(); const m = S.parseSpriteManifest(%s);"
                         "return [m.scale, m.actions[%s].durationMs, m.actions[%s].durationMs]"
                         % (json.dumps(manifest), json.dumps(first), json.dumps(second)))
    assert durations == [3, 60000, 3000]
    assert app.eval("return window.__rt.wrapper.style.width") == "780px"


def overlay_text(app):
    return app.eval("return document.querySelector('[data-page=overlay]')?.textContent ?? null")


def stacked_only(manifest):
    m = json.loads(json.dumps(manifest))
    for action in m["actions"].values():
        action.pop("alpha", None)
    return m


def test_the_overlay_refuses_a_hostile_sprite_and_draws_a_stacked_alpha_only_one(launch, profile, desktop, standin):
    own = standin.get("/api/sprite/mochi/manifest")
    app = signed_in_overlay(launch, profile, standin)

    # A service that names the user's settings as the first clip: the overlay says why it shows no sprite.
    hostile = with_first_clip(own, asset_url(profile.data_dir / "settings.json"))
    assert standin.control("sprite-manifest", {"id": "mochi", "manifest": hostile})[0] == 200
    app.eval("location.reload(); return null")
    try:
        wait_for(lambda: status(app) == "error", timeout=90, what="the load refused")
    except TimeoutError as e:
        raise AssertionError(f"the overlay is {status(app)!r}: {overlay_text(app)!r}") from e
    text = overlay_text(app)
    assert 'Could not load sprite: refused media address: the scheme "asset:" is not fetched' in text
    settings_bytes = (profile.data_dir / "settings.json").read_bytes()
    assert not any(p.read_bytes() == settings_bytes for p in (profile.app_config_dir / "sprite-cache").iterdir())

    # Actions with only the stacked-alpha clip play through the compositor here too, not as posters.
    assert standin.control("sprite-manifest", {"id": "mochi", "manifest": stacked_only(own)})[0] == 200
    app.eval("location.reload(); return null")
    wait_for(lambda: status(app) == "ready", timeout=90, what="the stacked-alpha sprite ready")
    layers = """const w = document.querySelector('[data-testid=sprite-layer] > div');
const c = w.querySelector('canvas'), img = w.querySelector('img');
const v = [...w.querySelectorAll('video')].find(v => v.getAttribute('src'));
return {canvas: c && c.style.opacity, canvasSize: c && [c.width, c.height], poster: img.style.opacity,
        playing: !!v && !v.paused && v.currentTime > 0.3};"""
    shown = wait_for(lambda: (lambda s: s if s["canvas"] == "1" and s["playing"] else None)(app.eval(layers)),
                     timeout=30, what="the clip drawn by the compositor")
    assert shown["poster"] == "0" and shown["canvasSize"] == [192, 192], shown
    cached = sorted(p.name for p in (profile.app_config_dir / "sprite-cache").iterdir())
    assert any(n.endswith("_smp4.mp4") for n in cached), cached
