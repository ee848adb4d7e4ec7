"""The fatal start-up path (the log cannot be opened), looped: every start ends
with status 101 and the fatal line, never with a crash of its own, also in the
builds with AddressSanitizer and ThreadSanitizer (scripts/build-sanitizers.sh)."""
import os
import subprocess
import time
from pathlib import Path
from concurrent.futures import ThreadPoolExecutor

import pytest

from harness import BINARY, ROOT, Display, Profile, scaled

FATAL = "velkamo: fatal: error while running velkamo application: "

# binary, wrapper, environment, rounds (two starts at once each round). The
# sanitizers see a fault on the first run that has it, so they loop less.
BINARIES = {
    "release": (BINARY, [], {}, 100),
    "address": (ROOT / "build-asan" / "velkamo", [],
                {"ASAN_OPTIONS": "detect_leaks=0:halt_on_error=1", "UBSAN_OPTIONS": "print_stacktrace=1"}, 50),
    # This runtime cannot map its shadow memory under the kernel's full
    # address randomisation, so the runs go without it.
    "thread": (ROOT / "build-tsan" / "velkamo", ["setarch", "x86_64", "-R"],
               {"TSAN_OPTIONS": "halt_on_error=1 suppressions=" + str(Path(__file__).parent / "tsan-suppressions.txt")},
               50),
}
SANITIZER_REPORTS = ["ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:", "ERROR: LeakSanitizer"]


def blocked_data_folder(profile):
    profile.data_dir.parent.mkdir(parents=True, exist_ok=True)
    profile.data_dir.write_text("a file where the data folder belongs")
    return FATAL + "failed to create log folder "


def log_is_a_folder(profile):
    (profile.data_dir / "Velkamo.log").mkdir(parents=True)
    return FATAL + "failed to open log file "


@pytest.fixture(scope="module")
def shared_display():
    d = Display()
    yield d
    d.close()


@pytest.mark.parametrize("build", list(BINARIES))
def test_fatal_start_ends_with_101_and_its_line_every_time(shared_display, build):
    binary, wrapper, extra, rounds = BINARIES[build]
    if build != "release":
        # Their builds are made on request only, and an old one left behind
        # would test old code.
        if os.environ.get("VELKAMO_SANITIZERS") != "1":
            pytest.skip("sanitizer builds run with VELKAMO_SANITIZERS=1 (see README)")
        if not binary.exists():
            pytest.fail(f"{binary} is missing: scripts/build-sanitizers.sh builds it")
    profiles = [Profile(), Profile()]
    expected = [blocked_data_folder(profiles[0]), log_is_a_folder(profiles[1])]

    def start(i):
        p = profiles[i]
        env = {**shared_display.env, **p.env(), **extra,
               "SPRITE_API_BASE": "http://127.0.0.1:9",
               # No session bus: nothing on this path may need one.
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + str(p.root / "no-bus")}
        started = time.monotonic()
        run = subprocess.run([*wrapper, str(binary)], env=env, capture_output=True, timeout=scaled(60))
        return run.returncode, run.stderr.decode(errors="replace"), time.monotonic() - started

    try:
        failures = []
        with ThreadPoolExecutor(2) as pool:
            for round_ in range(rounds):
                for i, (code, err, _) in enumerate(pool.map(start, [0, 1])):
                    ok = code == 101 and expected[i] in err and not any(r in err for r in SANITIZER_REPORTS)
                    if not ok:
                        failures.append((round_, i, code, err[-3000:]))
                if failures:
                    break
        assert not failures, failures[0]
    finally:
        for p in profiles:
            p.cleanup()
