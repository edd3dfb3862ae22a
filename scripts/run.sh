#!/usr/bin/env bash
# Builds the Release Palvorin.exe, the one make test tests and make dist packs, and
# runs it under Wine on the current display (or, with no display, in a private X
# server, which is only useful for automation).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/wine-env.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target Palvorin
if [ -z "${DISPLAY:-}" ]; then
  source scripts/xvfb.sh
  palvorin_start_display
  trap palvorin_stop_display EXIT
  echo "No DISPLAY set: running on the private X display $DISPLAY." >&2
fi
palvorin_wine_prefix
wine build/windows/Palvorin.exe
