#!/usr/bin/env bash
# Sets up, builds and runs the program on the current X display, together with
# the local stand-in companion service (which serves a sample sprite). Both
# stop when the program ends or when this script is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${VELKAMO_SKIP_SETUP:-}" ] || bash scripts/setup.sh

port="${COMPANION_PORT:-3300}"
service="http://127.0.0.1:${port}"
# A development build: the pages and the reports talk to the stand-in, and the
# pages may load its media. Release builds (build/) keep the policy as it is.
cmake -S . -B build-dev -DVELKAMO_TESTS=OFF \
  -DVELKAMO_API_BASE="${service}/api" \
  -DVELKAMO_PAGES_API_BASE="${service}/api" \
  -DVELKAMO_DEV_MEDIA_ORIGIN="${service}" >/dev/null
cmake --build build-dev -j"$(nproc)" --target velkamo

bash tools/companion-service/scripts/start.sh --port "$port" &
service_pid=$!
app_pid=""
stop() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

for _ in $(seq 1 300); do
  (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { echo "the companion stand-in did not start" >&2; exit 1; }
  sleep 0.2
done

SPRITE_API_BASE="${service}/api" ./build-dev/velkamo "$@" &
app_pid=$!
set +e
wait "$app_pid"
status=$?
app_pid=""
exit "$status"
