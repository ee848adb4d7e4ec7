#!/usr/bin/env bash
# Configures and builds the program (and its tests) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# Several builds on one machine (worktrees, CI neighbours) share its cores:
# no new compile starts while the load is above the core count.
cmake --build build -j"$(nproc)" -- -l"$(nproc)"
