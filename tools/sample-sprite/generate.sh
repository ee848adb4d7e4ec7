#!/usr/bin/env bash
# Generates the sample sprite into OUTDIR (default: tools/sample-sprite/build).
# A second run with unchanged sources and tools returns at once.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/build}"

for tool in node ffmpeg espeak-ng; do
  command -v "$tool" >/dev/null || { echo "generate.sh: $tool is required" >&2; exit 1; }
done

stamp="$( { cat "$here"/*.mjs; ffmpeg -version | head -1; espeak-ng --version; } | sha256sum | cut -d' ' -f1)"
if [[ -f "$out/.stamp" && "$(cat "$out/.stamp")" == "$stamp" ]]; then
  exit 0
fi

# Build beside the target and swap it in, so an interrupted run never leaves a half-made sprite behind.
tmp="$out.tmp.$$"
trap 'rm -rf "$tmp"' EXIT
rm -rf "$tmp"
echo "generating the sample sprite into $out (once; a minute, longer on a busy machine)"
node "$here/generate.mjs" "$tmp"
echo "$stamp" >"$tmp/.stamp"
rm -rf "$out"
mv "$tmp" "$out"
trap - EXIT
echo "sample sprite ready in $out"
