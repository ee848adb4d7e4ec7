#!/usr/bin/python3
"""Measures the running program: idle CPU and memory of its whole process tree
(UI, web and network processes) and the round-trip time of a page command.

Usage: /usr/bin/python3 tools/perf/measure.py [--idle-seconds N] [--calls N]
Runs build/velkamo under its own Xvfb with a fresh profile. Prints one JSON object.
"""
import argparse
import json
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import App, Display, Profile  # noqa: E402

CLK = os.sysconf("SC_CLK_TCK")


def tree(pid):
    pids, frontier = [pid], [pid]
    while frontier:
        p = frontier.pop()
        try:
            children = Path(f"/proc/{p}/task/{p}/children").read_text().split()
        except OSError:
            continue
        for c in map(int, children):
            pids.append(c)
            frontier.append(c)
    return pids


def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            fields = Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def memory_kib(pids):
    rss = pss = 0
    for p in pids:
        try:
            for line in Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--idle-seconds", type=float, default=20)
    ap.add_argument("--calls", type=int, default=2000)
    args = ap.parse_args()
    display, profile = Display(), Profile()
    app = App(display, profile)
    try:
        app.wait_ready()
        time.sleep(5)  # let start-up work settle
        pids = tree(app.proc.pid)
        t0, c0 = time.monotonic(), cpu_ticks(pids)
        time.sleep(args.idle_seconds)
        t1, c1 = time.monotonic(), cpu_ticks(pids)
        rss, pss = memory_kib(pids)
        rtt = app.eval(f"""
            const ipc = window.__VELKAMO_IPC__;
            const n = {args.calls};
            for (let i = 0; i < 50; i++) await ipc.invoke('plugin:event|emit', {{event: 'bench'}});
            const t0 = performance.now();
            for (let i = 0; i < n; i++) await ipc.invoke('plugin:event|emit', {{event: 'bench'}});
            const seq = (performance.now() - t0) / n;
            const t1 = performance.now();
            await Promise.all(Array.from({{length: 1000}}, () => ipc.invoke('plugin:event|emit', {{event: 'bench'}})));
            return {{sequential_ms: seq, concurrent_1000_ms: performance.now() - t1}};
        """, timeout=120)
        print(json.dumps({
            "processes": len(pids),
            "idle_cpu_percent_of_one_core": round(100.0 * (c1 - c0) / CLK / (t1 - t0), 2),
            "rss_mib": round(rss / 1024, 1),
            "pss_mib": round(pss / 1024, 1),
            "command_round_trip_ms": round(rtt["sequential_ms"], 3),
            "concurrent_1000_calls_ms": round(rtt["concurrent_1000_ms"], 1),
        }, indent=2))
    finally:
        app.stop()
        display.close()
        profile.cleanup()


if __name__ == "__main__":
    main()
