"""The stand-in companion service serving the sample sprite, for the sprite tests."""
from __future__ import annotations

import json
import subprocess
import urllib.request

from companion import CompanionService
from harness import ROOT, scaled

MEDIA = ROOT / "tools" / "sample-sprite" / "build"


def ensure_sample_sprite() -> None:
    """Makes the sample sprite when it is missing or out of date (at once when it is current)."""
    subprocess.run(["bash", str(ROOT / "tools" / "sample-sprite" / "generate.sh"), str(MEDIA)], check=True,
                   timeout=scaled(900), stdout=subprocess.DEVNULL)


class StandIn(CompanionService):
    def __init__(self):
        ensure_sample_sprite()
        super().__init__(media=MEDIA)

    def get(self, path: str, token: str = "demo-token"):
        """GET a JSON document as the demo account."""
        req = urllib.request.Request(self.origin + path, headers={"Authorization": f"Bearer {token}"})
        with urllib.request.urlopen(req, timeout=scaled(15)) as r:
            return json.loads(r.read())
