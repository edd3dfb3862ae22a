#!/usr/bin/env bash
# Builds everything natively and for Windows, then runs every test: the native ones
# directly, the Windows ones under Wine in a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
source scripts/wine-env.sh
source scripts/xvfb.sh

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

palvorin_start_display
trap palvorin_stop_display EXIT
palvorin_wine_prefix
# A persistent server, warmed with its services detached from our pipes, so test
# discovery and each test program start fast and never hang on inherited output.
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

status=0
ctest --preset native -j "$jobs" || status=1
ctest --preset windows -j "$jobs" || status=1
exit $status
