"""The README's run command: the stand-in service and the program start together and stop together."""
import json
import os
import signal
import socket
import subprocess
import urllib.request

from harness import ROOT, wait_for


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def test_run_command_starts_and_stops_service_and_program(display, profile):
    if port_open(3300):
        import pytest
        pytest.skip("port 3300 is taken on this machine")
    sock = profile.root / "run.sock"
    env = {**display.env, **profile.env(), "VELKAMO_SKIP_SETUP": "1", "VELKAMO_AUTOMATION_SOCKET": str(sock)}
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    log = open(profile.root / "run.log", "wb")
    run = subprocess.Popen(["bash", str(ROOT / "scripts" / "run.sh")], env=env, stdout=log, stderr=log,
                           start_new_session=True)
    try:
        # The first call builds the development program, which takes a while.
        wait_for(lambda: sock.exists() or run.poll() is not None, timeout=900, interval=0.5, what="program start")
        assert run.poll() is None, (profile.root / "run.log").read_text()
        assert port_open(3300)
        with urllib.request.urlopen("http://127.0.0.1:3300/desktop/velkamo/latest.json", timeout=5) as r:
            assert json.load(r)
        app_pids = subprocess.run(["pgrep", "-f", "build-dev/velkamo"], capture_output=True, text=True).stdout.split()
        assert app_pids
        os.killpg(run.pid, signal.SIGTERM)
        run.wait(30)
        wait_for(lambda: not port_open(3300), timeout=10, what="service stop")
        wait_for(lambda: not any(os.path.exists(f"/proc/{p}") for p in app_pids), timeout=10, what="program stop")
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
        bus.terminate()
        log.close()
