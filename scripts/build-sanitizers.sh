#!/usr/bin/env bash
# Builds the program twice more for the tests that run it under the sanitizers:
# build-asan/velkamo (AddressSanitizer and UndefinedBehaviorSanitizer) and
# build-tsan/velkamo (ThreadSanitizer). They take the pages that
# scripts/build.sh put into build/pages-dist, so run that first.
set -euo pipefail
cd "$(dirname "$0")/.."
pages="$PWD/build/pages-dist"
[ -f "$pages/index.html" ] || { echo "build the program first (scripts/build.sh)" >&2; exit 1; }
for kind in address thread; do
  dir="build-${kind:0:1}san"
  # No optimisation: these builds are for finding faults on a short start-up
  # path, and unoptimised they compile a fifth faster than at -O1 (on a
  # two-core machine the two builds are a large part of the CI run).
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DVELKAMO_SANITIZE="$kind" \
    -DVELKAMO_TESTS=OFF -DVELKAMO_PREBUILT_PAGES="$pages" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target velkamo -- -l"$(nproc --all)"
done
