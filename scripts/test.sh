#!/usr/bin/env bash
# Sets up, builds and runs every test: native unit tests (CTest), the pages'
# import-direction lint (ESLint) and tests (Vitest), and the end-to-end tests
# on the built program under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
bash scripts/build.sh || exit 1
# Two more full builds of the program, with the sanitizers, for the fatal
# start-up loop of the end-to-end tests: too slow for every run, so only on
# request (VELKAMO_SANITIZERS=1). Without them that test loops the release
# build alone.
if [ "${VELKAMO_SANITIZERS:-0}" = 1 ]; then
  bash scripts/build-sanitizers.sh || exit 1
fi

failed=()
echo "== native unit tests"
(cd build && ctest --output-on-failure -j"$(nproc)") || failed+=(native)

echo "== page lint (import direction)"
(cd apps/pet && npx eslint --max-warnings 0 src) || failed+=(lint)

echo "== page tests"
(cd apps/pet && npx vitest run) || failed+=(pages)

if [ -x tools/companion-service/scripts/test.sh ]; then
  echo "== companion stand-in tests"
  bash tools/companion-service/scripts/test.sh || failed+=(companion-service)
fi

echo "== end-to-end tests"
# One end-to-end suite at a time per machine: several at once starve each
# other's X servers and web processes. Once it is this suite's turn, it runs
# as many tests at once as the cores idle then and the free memory allow
# (scripts/e2e-jobs.py; E2E_JOBS=N fixes it); the tests' time-outs stretch
# with the machine's load (tests/e2e/harness.py).
flock "${TMPDIR:-/tmp}/velkamo-e2e.lock" bash -c '
  jobs=${E2E_JOBS:-$(/usr/bin/python3 scripts/e2e-jobs.py)}
  echo "(${jobs} at a time)"
  exec /usr/bin/python3 -m pytest -q -n "$jobs" tests/e2e' || failed+=(e2e)
# The soak test (ten minutes with every core kept busy) runs alone after them:
# its load would starve the tests beside it.
flock "${TMPDIR:-/tmp}/velkamo-e2e.lock" \
  /usr/bin/python3 -m pytest -q -m soak tests/e2e || failed+=(e2e-soak)

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
