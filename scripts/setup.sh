#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs before building: system packages
# and the pages' npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for dir in apps/pet tools/companion-service; do
  [ -f "$dir/package.json" ] || continue
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
