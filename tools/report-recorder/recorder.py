#!/usr/bin/env python3
"""A stand-in for the diagnostics report endpoint that records what it receives.

Used by the end-to-end tests (import `Recorder`) and by hand:

    python3 tools/report-recorder/recorder.py --port 8787 [--status 500] [--silent]
    SPRITE_API_BASE=http://127.0.0.1:8787 build/velkamo

Every POST is recorded with its path, headers and body (parsed as JSON when it
is JSON) and printed as one JSON line on standard output; GET /reports answers
the list recorded so far. The answer is the chosen status, or nothing at all
with --silent (the connection stays open until the recorder stops), or a
redirect to the given address with --redirect.
"""
from __future__ import annotations

import argparse
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Recorder:
    def __init__(self, host="127.0.0.1", port=0, status=200, silent=False, redirect=None, echo=False):
        self.status = status
        self.silent = silent
        self.redirect = redirect
        self.echo = echo
        self.requests: list[dict] = []
        self._lock = threading.Lock()
        self._released = threading.Event()
        recorder = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length else b""
                try:
                    body = json.loads(raw)
                except ValueError:
                    body = raw.decode("utf-8", "replace")
                entry = {"path": self.path, "headers": dict(self.headers.items()), "body": body, "raw": raw,
                         "time": time.monotonic()}
                with recorder._lock:
                    recorder.requests.append(entry)
                if recorder.echo:
                    print(json.dumps({"path": self.path, "body": body}), flush=True)
                if recorder.silent:
                    recorder._released.wait()
                    return
                if recorder.redirect:
                    self.send_response(302)
                    self.send_header("Location", recorder.redirect)
                else:
                    self.send_response(recorder.status)
                self.send_header("Content-Length", "2")
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                self.wfile.write(b"{}")

            def do_GET(self):
                if self.path != "/reports":
                    self.send_error(404)
                    return
                data = json.dumps(recorder.bodies()).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer((host, port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.base = f"http://{host}:{self.port}"
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def start(self) -> "Recorder":
        self._thread.start()
        return self

    def bodies(self, kind=None) -> list:
        with self._lock:
            out = [r["body"] for r in self.requests]
        return [b for b in out if kind is None or (isinstance(b, dict) and b.get("kind") == kind)]

    def wait_for(self, count=1, timeout=15.0, kind=None) -> list:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self.bodies(kind)
            if len(got) >= count:
                return got
            time.sleep(0.05)
        raise TimeoutError(f"expected {count} report(s) of kind {kind!r}, got {self.bodies()!r}")

    def close(self):
        self._released.set()
        self.server.shutdown()
        self.server.server_close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=8787)
    ap.add_argument("--status", type=int, default=200, help="status of every answer")
    ap.add_argument("--silent", action="store_true", help="accept requests but never answer")
    ap.add_argument("--redirect", help="answer 302 to this address")
    args = ap.parse_args()
    rec = Recorder(args.host, args.port, args.status, args.silent, args.redirect, echo=True)
    print(f"recording reports at {rec.base}", file=sys.stderr, flush=True)
    try:
        rec.server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
