#!/usr/bin/env bash
# Sets up, builds and runs the program on the current X display, together with
# the local stand-in companion service (which serves a sample sprite). Both
# stop when the program ends or when this script is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${COMPANION_PORT:-3300}"
service="http://127.0.0.1:${port}"

# The inodes of the sockets listening on the port (any address, IPv4 or IPv6).
listeners() {
  local hex
  hex=$(printf ':%04X' "$1")
  awk -v p="$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p { print $10 }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
# "name (pid N)" of the process holding the socket inode $1, if it can be seen.
socket_owner() {
  local fd pid
  fd=$(find /proc/[0-9]*/fd -maxdepth 1 -lname "socket:\[$1\]" -print -quit 2>/dev/null)
  [ -n "$fd" ] || return 0
  pid=${fd#/proc/}
  pid=${pid%%/*}
  echo "$(cat "/proc/$pid/comm" 2>/dev/null) (pid $pid)"
}
# True when process $2 or one of its descendants listens on port $1.
listens_from() {
  local inode owner pid
  for inode in $(listeners "$1"); do
    owner=$(socket_owner "$inode")
    pid=${owner##*pid }
    pid=${pid%)}
    while [ -n "$pid" ] && [ "$pid" != 0 ] && [ "$pid" != 1 ]; do
      [ "$pid" = "$2" ] && return 0
      pid=$(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    done
  done
  return 1
}
port_taken_message() {
  local inode owner
  inode=$(listeners "$port" | head -n 1)
  owner=$([ -n "$inode" ] && socket_owner "$inode")
  echo "port ${port} already belongs to ${owner:-another process}; the companion stand-in cannot use it." \
    "Stop that process or choose another port with COMPANION_PORT=N." >&2
}

# Refuse before building: the program would otherwise talk to a stranger.
if [ -n "$(listeners "$port")" ] || (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null; then
  port_taken_message
  exit 1
fi

[ -n "${VELKAMO_SKIP_SETUP:-}" ] || bash scripts/setup.sh

# A development build: the pages and the reports talk to the stand-in, and the
# pages' policy admits it (requests, pictures, clips) on whatever port it has.
# Release builds (build/) keep the policy as it is.
cmake -S . -B build-dev -DVELKAMO_TESTS=OFF \
  -DVELKAMO_API_BASE="${service}/api" \
  -DVELKAMO_PAGES_API_BASE="${service}/api" \
  -DVELKAMO_DEV_SERVICE_BASE="${service}" >/dev/null
cmake --build build-dev -j"$(nproc)" --target velkamo

# The process $1 and every process below it.
process_tree() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do process_tree "$child"; done
  echo "$1"
}

# On its first start the stand-in makes the sample sprite (it says how far it
# is), which takes a minute or, on a busy machine, several.
echo "starting the companion stand-in on port ${port}"
bash tools/companion-service/scripts/start.sh --port "$port" &
service_pid=$!
app_pid=""
stop() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  # With the sprite's generator and its encoders, if it is still at it.
  kill $(process_tree "$service_pid") 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

# Wait for as long as the stand-in works towards listening; it ends, with its
# own message, if anything fails. Another process may have taken the port
# while the program was being built.
until listens_from "$port" "$service_pid"; do
  if ! kill -0 "$service_pid" 2>/dev/null; then
    status=0
    wait "$service_pid" || status=$?
    if [ -n "$(listeners "$port")" ]; then
      port_taken_message
    else
      echo "the companion stand-in did not start (exit status ${status}; its messages are above)" >&2
    fi
    exit 1
  fi
  sleep 0.2
done
echo "the companion stand-in is ready; starting Velkamo (sign in with demo@velkamo.test, password velkamo)"

SPRITE_API_BASE="${service}/api" ./build-dev/velkamo "$@" &
app_pid=$!
set +e
wait "$app_pid"
status=$?
app_pid=""
exit "$status"
