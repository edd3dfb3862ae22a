#!/usr/bin/env bash
# Runs a Windows program in the given Wine prefix with the screen set to the given DPI:
#   at-dpi.sh DPI PREFIX PROGRAM [ARGUMENTS...]
# A prefix of its own for each DPI: the other tests share theirs and need 96 DPI.
set -euo pipefail
dpi=$1
export PALVORIN_WINEPREFIX=$2
shift 2
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
palvorin_wine_prefix
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
  </dev/null >/dev/null 2>&1
status=0
wine "$@" || status=$?
# This prefix's own server, started by the lines above, goes with them.
wineserver -k 2>/dev/null || true
exit $status
