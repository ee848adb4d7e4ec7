#!/usr/bin/env python3
"""Prints how many end-to-end tests this machine can run at once right now.

Each test runs its own X server, window manager, the program and its web
processes: about two cores while a sprite plays or a page loads, and about
1.5 GiB at its peak. So: one test per two cores that are idle now (only the
cores this process may use count: `taskset` limits them), no more than the
available memory holds, at least one and at most four.
"""
import os
import time

CORES_PER_TEST = 2.0
GIB_PER_TEST = 1.5
MOST = 4
SAMPLE_SECONDS = 2.0


def cpu_times(cpus):
    """(idle, total) jiffies of the given CPUs."""
    idle = total = 0
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if not name.startswith("cpu") or name == "cpu" or int(name[3:]) not in cpus:
                continue
            values = [int(v) for v in fields[:8]]
            idle += values[3] + values[4]  # idle and iowait
            total += sum(values)
    return idle, total


def idle_cores(cpus):
    """How many of the CPUs were idle over a short sample."""
    idle0, total0 = cpu_times(cpus)
    time.sleep(SAMPLE_SECONDS)
    idle1, total1 = cpu_times(cpus)
    if total1 <= total0:
        return float(len(cpus))
    return len(cpus) * (idle1 - idle0) / (total1 - total0)


def available_gib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / (1024 * 1024)
    return GIB_PER_TEST


def main():
    cpus = os.sched_getaffinity(0)
    by_cores = int(idle_cores(cpus) // CORES_PER_TEST)
    by_memory = int(available_gib() // GIB_PER_TEST)
    print(max(1, min(MOST, by_cores, by_memory)))


if __name__ == "__main__":
    main()
