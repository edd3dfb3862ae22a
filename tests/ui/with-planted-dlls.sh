#!/usr/bin/env bash
# Runs a Windows program in the given Wine prefix with the DLLs named (a
# comma-separated list, such as "msimg32") set to load natively first, as Windows
# searches for a DLL that is not one of its known DLLs: the program's folder before
# the system's. Wine takes the setting from the Linux environment of each program it
# starts, not from the Windows one.
#
# A prefix of its own, without Wine's theme: with the theme on, Wine's own UXTHEME
# loads MSIMG32 by name when it first paints, through a delayed import that Wine
# looks for in the program's folder first whatever the program set with
# SetDefaultDllDirectories (on Windows that setting covers delayed imports too). A
# planted DLL would then show Wine's loads, not the program's.
# Usage: with-planted-dlls.sh PREFIX NAMES PROGRAM [ARGUMENTS...]
set -euo pipefail
export PALVORIN_WINEPREFIX=$1
names=$2
shift 2
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
palvorin_wine_prefix
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /d 0 /f \
  </dev/null >/dev/null 2>&1
status=0
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$names=n,b" wine "$@" || status=$?
# This prefix's own server, started by the lines above, goes with them.
wineserver -k 2>/dev/null || true
exit $status
