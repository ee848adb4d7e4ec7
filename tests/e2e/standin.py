"""The local stand-in companion service, on a free loopback port, for one test."""
from __future__ import annotations

import json
import subprocess
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SERVICE = ROOT / "tools" / "companion-service"
MEDIA = ROOT / "tools" / "sample-sprite" / "build"


def ensure_sample_sprite() -> None:
    """Makes the sample sprite when it is missing or out of date (at once when it is current)."""
    subprocess.run(["bash", str(ROOT / "tools" / "sample-sprite" / "generate.sh"), str(MEDIA)], check=True,
                   timeout=900, stdout=subprocess.DEVNULL)


class StandIn:
    def __init__(self):
        ensure_sample_sprite()
        self.proc = subprocess.Popen(["node", "--import", "tsx", "src/main.ts", "--port", "0", "--media", str(MEDIA)],
                                     cwd=SERVICE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if "listening on " not in line:
            self.proc.kill()
            raise RuntimeError(f"stand-in did not start: {line!r}")
        self.origin = line.split("listening on ")[1].split()[0]
        self.api = self.origin + "/api"

    def _req(self, method, path, body=None, token="demo-token"):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data, method=method)
        if body is not None:
            req.add_header("Content-Type", "application/json")
        if token:
            req.add_header("Authorization", f"Bearer {token}")
        with urllib.request.urlopen(req, timeout=15) as r:
            return json.loads(r.read())

    def get(self, path):
        return self._req("GET", path)

    def control(self, name, body=None):
        return self._req("POST", f"/__control/{name}", body or {}, token=None)

    def requests(self, prefix=""):
        return self._req("GET", f"/__control/requests?path={urllib.request.quote(prefix)}", token=None)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
