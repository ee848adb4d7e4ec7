"""The sprite on a machine whose every core is kept busy by other processes, for ten
minutes: its clip never stays frozen (root-window screenshots a few seconds apart
differ over the sprite) and every pause and resume from the tray is answered.

On such a machine WebKitGTK's media pipeline drops the end of a clip now and then
(the clip stands on its last frame, with no `ended`), and a seek back or a pause
and play on it brings no frame; the page notices and starts the clip afresh. The
sprite is kept in quiet mode, where it plays its idle clip on and on: a frozen clip
is not hidden by the sprite switching to another action.

This is a soak test: it runs on its own, after the parallel suite (`pytest -m soak
tests/e2e`; scripts/test.sh does), as its load would starve the tests beside it.
VELKAMO_SOAK_MINUTES shortens it for a quick local look."""
from __future__ import annotations

import os
import time

import pytest

from desktop import screenshot
from harness import every_core_busy, wait_for
from test_overlay import desktop, display, page_eval, signed_in, sprite_now, tooltip, tray  # noqa: F401  (fixtures)
from test_setup_tray import LISTEN
from test_sprite import standin  # noqa: F401  (the fixture)

pytestmark = pytest.mark.soak

MINUTES = float(os.environ.get("VELKAMO_SOAK_MINUTES", "10"))
PAUSES = 50
# The longest a playing sprite may show one picture. The page restarts a frozen clip
# within about two seconds; the fresh one's first frame may take a while more here.
FROZEN_LIMIT_S = 8.0


CLIPS = """
return [...document.querySelectorAll('[data-testid=sprite-layer] video')].map((v) => ({
  shown: v.style.opacity, paused: v.paused, ended: v.ended, readyState: v.readyState,
  currentTime: v.currentTime, duration: v.duration, src: v.getAttribute('src')}));
"""


def sprite_box(app):
    """The sprite's box on screen, without its top rows (a speech bubble's tail may reach there)."""
    s = sprite_now(app)
    return round(s["x"]), round(s["y"]) + 12, round(s["w"]), round(s["h"]) - 12


def pixels(shot, box):
    x0, y0, w, h = box
    return [shot.px(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]


def differ(a, b):
    return sum(max(abs(p - q) for p, q in zip(pa, pb)) > 24 for pa, pb in zip(a, b))


def seconds_to_a_new_picture(app, display):
    """Screenshots until one differs over the sprite: at most how long it showed one picture. On a
    loaded machine a screenshot itself takes a while, so a picture counts as frozen from the end of
    the first screenshot to the start of the last one that still showed it."""
    box = sprite_box(app)
    first = pixels(screenshot(display), box)
    start = time.monotonic()
    while True:
        time.sleep(0.5)
        taken = time.monotonic()
        if differ(first, pixels(screenshot(display), box)) >= 8:
            return time.monotonic() - start
        if taken - start > FROZEN_LIMIT_S:
            pytest.fail(f"the sprite showed one picture for {taken - start:.1f} s or more (box {box}); "
                        f"its clips: {page_eval(app, CLIPS)}")


def answered(app, what, expected_tooltip):
    """The page set the tray's tooltip for the new mode and answers a script at once."""
    wait_for(lambda: tooltip(app) == expected_tooltip, timeout=30, what=f"tooltip after {what}")
    began = time.monotonic()
    assert page_eval(app, "return document.readyState") == "complete"
    return time.monotonic() - began


def test_ten_minutes_with_every_core_busy_the_sprite_keeps_moving_and_every_pause_is_answered(
        launch, profile, standin, desktop, tmp_path):
    app = signed_in(launch, profile, standin)
    assert page_eval(app, LISTEN) is True
    tray(desktop, app, "toggle_quiet")
    answered(app, "quiet", "Velkamo · Quiet mode")
    frozen, answers, pauses = [], [], 0
    with every_core_busy():
        start = time.monotonic()
        end = start + MINUTES * 60
        while time.monotonic() < end or pauses < PAUSES:
            frozen.append(seconds_to_a_new_picture(app, desktop))
            # The pauses are spread over the run; a resume ends quiet mode, which comes back after it.
            due = PAUSES * (time.monotonic() - start) / (MINUTES * 60)
            if pauses < PAUSES and pauses < due:
                for item, tip in (("toggle_pause", "Velkamo · Paused"), ("toggle_pause", "Velkamo · With you"),
                                  ("toggle_quiet", "Velkamo · Quiet mode")):
                    tray(desktop, app, item)
                    answers.append(answered(app, item, tip))
                pauses += 1
        minutes = (time.monotonic() - start) / 60
    screenshot(desktop).save_png(tmp_path / "end.png")
    print(f"\n{minutes:.1f} min, {len(frozen)} looks at the sprite: one picture for at most {max(frozen):.1f} s; "
          f"{pauses} pauses, the page answered within {max(answers):.2f} s")
    assert pauses == PAUSES
