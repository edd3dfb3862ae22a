#!/usr/bin/env bash
# Runs a command under a real file-size limit, the way a disk that has filled up
# behaves: a write past LIMIT bytes fails (EFBIG) instead of killing the process.
# Usage: with-file-limit.sh LIMIT COMMAND...
set -euo pipefail
limit=$1
shift
# Under Wine the server and its services must not inherit the limit (they save the
# registry), so they are started first, without it and detached from our output.
if [[ "$1" == */wine-run.sh ]]; then
  source "$(dirname "$1")/wine-env.sh"
  palvorin_wine_prefix
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
# An ignored SIGXFSZ stays ignored across exec.
trap '' XFSZ
export PALVORIN_FILE_SIZE_LIMIT=$limit
exec prlimit --fsize="$limit" -- "$@"
