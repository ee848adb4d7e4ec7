#!/usr/bin/env bash
# Starts the stand-in companion service on 127.0.0.1 in the foreground.
# Usage: scripts/start.sh [--port N] [--media DIR]
# Makes the sample sprite first when it is missing (cached: instant once made).
set -euo pipefail
svc="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
media="${COMPANION_MEDIA_DIR:-$svc/../sample-sprite/build}"
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [[ ${args[$i]} == --media ]] && media="${args[$((i + 1))]:-}"
done
"$svc/../sample-sprite/generate.sh" "$media"
cd "$svc"
[[ -d node_modules ]] || npm ci --no-audit --no-fund
exec node --import tsx src/main.ts --media "$media" "$@"
