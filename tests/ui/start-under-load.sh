#!/usr/bin/env bash
# Starts Palvorin.exe many times while the machine is busy and records how each start
# went: its exit status and, for a start that failed, Wine's exception and process
# trace (WINEDEBUG=+seh,+process). Not part of `make test`: run it by hand after a
# Windows build, e.g.
#   tests/ui/start-under-load.sh 300 build/start-under-load
# Load: the native core tests run in a loop beside the starts (build/native must be
# built). Between starts it pauses 0.6 to 1.6 s, long enough for Wine to begin closing
# its desktop for want of users, so new starts meet that too.
set -uo pipefail
cd "$(dirname "$0")/../.."
starts=${1:-300}
out=${2:-build/start-under-load}
source scripts/wine-env.sh
source scripts/xvfb.sh
mkdir -p "$out"
rm -f "$out"/trace.* "$out"/out.*

palvorin_start_display
palvorin_wine_prefix
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

stop="$out/stop"
rm -f "$stop"
(while [ ! -e "$stop" ]; do
  ctest --preset native -j6 -E 'InputOverTwoGigabytes' >/dev/null 2>&1
done) &
load=$!
trap 'touch "$stop"; wait "$load"; palvorin_stop_display' EXIT

: >"$out/status.txt"
for i in $(seq 1 "$starts"); do
  WINEDEBUG=+seh,+process timeout 120 wine build/windows/tests/ui/ui_tests.exe \
    --gtest_filter=StartUp.ShowsItsWindowAndEndsWithStatusZero \
    </dev/null >"$out/out.$i" 2>"$out/trace.$i"
  status=$?
  echo "$i $status" >>"$out/status.txt"
  [ "$status" -eq 0 ] && rm -f "$out/out.$i" "$out/trace.$i"
  sleep "$(awk -v r=$RANDOM 'BEGIN { print 0.6 + (r % 11) / 10 }')"
done
failed=$(awk '$2 != 0' "$out/status.txt" | wc -l)
echo "$starts starts, $failed failed; see $out/status.txt and $out/trace.N"
