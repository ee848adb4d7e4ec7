"""What each activity of the overlay's page leaves in its web process: the
sample sprite mounted on a signed-out overlay (as the end-to-end tests mount
it), one activity at a time, and the web process's anonymous memory once a
minute. A rise that goes on minute after minute is memory the engine keeps for
that activity. Not a test: run it on purpose, several activities side by side,

    /usr/bin/python3 -m pytest -q -n 4 -p no:cacheprovider tools/perf/page_activity_memory.py

(`ACTIVITY_MINUTES`, default 10, sets the length of each run; `-k` picks
activities). Each run writes one line a minute and its rise per minute to
`ACTIVITY_LOG` (default /tmp/page_activity_memory.log), since parallel runs
print nothing."""
from __future__ import annotations

import json
import os
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))

from conftest import display, launch, profile  # noqa: E402,F401  (the fixtures)
from desktop import rollup_kib, web_process  # noqa: E402
from test_overlay import SPRITE_WITH_SOUND  # noqa: E402
from test_sprite import desktop, overlay, standin  # noqa: E402,F401  (the fixtures)

MINUTES = int(os.environ.get("ACTIVITY_MINUTES", "10"))
LOG = Path(os.environ.get("ACTIVITY_LOG", "/tmp/page_activity_memory.log"))


def note(line: str) -> None:
    print(line, flush=True)
    with LOG.open("a") as f:
        f.write(line + "\n")


# `window.__n` counts what the activity did.
ACTIVITIES = {
    "nothing": "",
    "walk": "rt.play('walk');",
    "switch every 100 ms": """
        (function sw() { rt.play(actions[window.__n++ % actions.length]); setTimeout(sw, 100); })();""",
    "sprite moved at walking pace": """rt.play('walk');
        setInterval(() => { rt.setPositionPx(Math.sin(performance.now() / 1000) * 600, y); window.__n++; }, 66);""",
    "box moved at walking pace": """
        const d = document.createElement('div');
        Object.assign(d.style, {position: 'fixed', left: '0px', top: '300px', width: '192px', height: '192px',
                                background: 'rgba(200,0,0,0.5)'});
        document.body.append(d);
        setInterval(() => { d.style.left = (700 + Math.sin(performance.now() / 1000) * 600) + 'px'; window.__n++; }, 66);""",
    "animation frames": """rt.play('walk');
        (function f() { window.__n++; requestAnimationFrame(f); })();""",
    "sprite moved on every animation frame": """rt.play('walk');
        (function f(t) { rt.setPositionPx(Math.sin(t / 1000) * 600, y); window.__n++; requestAnimationFrame(f); })(0);""",
    "frame callbacks asked for and cancelled": """rt.play('walk');
        (function spin() {
          const v = rt.clipVideo;
          if (v) for (let i = 0; i < 50; i++) { v.cancelVideoFrameCallback(v.requestVideoFrameCallback(() => {})); window.__n++; }
          setTimeout(spin, 5);
        })();""",
}

SETUP = """
const S = await window.__velkamoSprites();
""" + SPRITE_WITH_SOUND + """
window.__n = 0;
const y = -innerHeight / 2 + 100;
rt.setPositionPx(0, y);
await rt.load(manifest);
const actions = Object.keys(manifest.actions);
%s
return true;
"""


@pytest.mark.parametrize("activity", list(ACTIVITIES))
def test_activity(overlay, standin, activity):
    app = overlay
    web = web_process(app.proc.pid)
    manifest = standin.get("/api/sprite/mochi/manifest")
    app.eval(SETUP % (json.dumps(manifest), ACTIVITIES[activity]), timeout=120)
    readings = []
    for minute in range(MINUTES + 1):
        readings.append(rollup_kib(web, "Anonymous") / 1024)
        note(f"{activity}, minute {minute}: {readings[-1]:.1f} MiB, {app.eval('return window.__n')} done")
        if minute < MINUTES:
            time.sleep(60)
    # The first minute is the sprite's own start.
    if MINUTES > 1:
        note(f"{activity}: {(readings[-1] - readings[1]) / (MINUTES - 1):+.2f} MiB a minute after the first")
