#!/usr/bin/env bash
# Configures and builds the program (and its tests) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# Several builds on one machine (worktrees, CI neighbours) share its cores:
# no new compile starts while the machine's load is above its core count. The
# load average counts the whole machine, so it is held against all its cores,
# not only those this build may use (`taskset`): neighbours on other cores
# would otherwise keep this build to one compile at a time.
cmake --build build -j"$(nproc)" -- -l"$(nproc --all)"
