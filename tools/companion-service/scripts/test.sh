#!/usr/bin/env bash
# Runs the stand-in's checks: type check, then every test against a running server.
set -euo pipefail
svc="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$svc"
[[ -d node_modules ]] || npm ci --no-audit --no-fund
export COMPANION_MEDIA_DIR="${COMPANION_MEDIA_DIR:-$svc/../sample-sprite/build}"
../sample-sprite/generate.sh "$COMPANION_MEDIA_DIR"
npx tsc --noEmit -p .
node --test --test-reporter=spec ../sample-sprite/*.test.mjs
node --import tsx --test --test-reporter=spec test/*.test.ts
