"""The local stand-in companion service (tools/companion-service) for tests.

Each instance listens on a free loopback port of its own; `env()` gives the
program the variables that point its pages and reports there.
"""
from __future__ import annotations

import json
import re
import subprocess
import tempfile
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

from harness import ROOT, scaled

SERVICE_DIR = ROOT / "tools" / "companion-service"


class CompanionService:
    def __init__(self, media: Path | None = None):
        """Starts the stand-in. Without `media` it serves an empty media folder
        (enough for accounts, lists and sign-in; manifests need the sample sprite)."""
        self._tmp = None
        if media is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="velkamo-media-")
            media = Path(self._tmp.name)
        self.proc = subprocess.Popen(
            ["node", "--import", "tsx", "src/main.ts", "--port", "0", "--media", str(media)],
            cwd=SERVICE_DIR, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"listening on (http://127\.0\.0\.1:\d+)", line)
        if not m:
            self.stop()
            raise RuntimeError(f"the stand-in did not start: {line!r}")
        self.origin = m.group(1)
        self.api = self.origin + "/api"

    def env(self) -> dict:
        return {"VELKAMO_TEST_SERVICE_BASE": self.api, "SPRITE_API_BASE": self.api}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(scaled(10))
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.stdout:
            self.proc.stdout.close()
        if self._tmp:
            self._tmp.cleanup()
            self._tmp = None

    # --- control routes -----------------------------------------------------
    def control(self, route: str, body: dict | None = None):
        """POST to a control route; answers (status, parsed body)."""
        req = urllib.request.Request(f"{self.origin}/__control/{route}", data=json.dumps(body or {}).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
        try:
            with urllib.request.urlopen(req, timeout=scaled(10)) as res:
                return res.status, json.loads(res.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def requests(self, prefix: str = "") -> list[dict]:
        q = urllib.parse.quote(prefix, safe="/")
        with urllib.request.urlopen(f"{self.origin}/__control/requests?path={q}", timeout=scaled(10)) as res:
            return json.loads(res.read())

    def fail(self, path: str, mode: str, **extra):
        return self.control("fail", {"path": path, "mode": mode, **extra})

    def approve(self, code: str, email: str | None = None):
        return self.control("approve", {"code": code, **({"email": email} if email else {})})

    def advance_clock(self, ms: int):
        return self.control("clock", {"advanceMs": ms})

