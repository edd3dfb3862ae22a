#!/usr/bin/env bash
# Runs a Windows program in the given Wine prefix with the screen set to 120 DPI.
# A prefix of its own: the other tests share theirs and need 96 DPI.
set -euo pipefail
export PALVORIN_WINEPREFIX=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
palvorin_wine_prefix
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f \
  </dev/null >/dev/null 2>&1
status=0
wine "$@" || status=$?
# This prefix's own server, started by the lines above, goes with them.
wineserver -k 2>/dev/null || true
exit $status
