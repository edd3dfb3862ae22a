#!/usr/bin/env bash
# make soak [MINUTES=10] [SOAK=batch close] [LOOPS=5]: the Windows build under Wine, run
# again and again for the minutes given, each soak in turn. No part of make test.
#
# batch: LOOPS loops at once, each running `sfdfix.exe --batch --jobs 24` on 40 small
#   movies (two of them rejected) into a fresh folder. Every run is checked: its status,
#   its lines on standard output (any order, then the totals), nothing on standard
#   error, and every target byte for byte. A run is clean, a corruption (anything
#   wrong), a hang (no end within SOAK_HANG seconds) or a death at exit (every output
#   right but killed by a signal as it ended).
# close: close_soak.exe, in CLOSE_LOOPS processes at once: Palvorin.exe closed while its
#   jobs copy, every close checked for status 0 and targets that are a start of the
#   right ones.
#
# Ends with status 0 only when every run of every soak was clean.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
soaks=${2:-batch close}
loops=${3:-5}
close_loops=${CLOSE_LOOPS:-3}
hang_seconds=${SOAK_HANG:-120}
jobs=24
movies=40

seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')

# A Wine prefix of its own, so that a soak and make test can run side by side.
export PALVORIN_WINEPREFIX=${PALVORIN_WINEPREFIX:-$PWD/build/soak-wineprefix}
source scripts/wine-env.sh
source scripts/xvfb.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target sfdfix close_soak
palvorin_start_display
trap palvorin_stop_display EXIT
palvorin_wine_prefix
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

work=$PWD/build/soak
rm -rf "$work"
mkdir -p "$work"
winpath() { echo "Z:${1//\//\\}"; }
status=0

batch_soak() {
  # The movies, the target each must give, and the lines the batch must print.
  python3 - "$work" "$movies" <<'EOF'
import os, random, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(15)
for folder in ("originals", "downsampled", "expected"):
    os.makedirs(os.path.join(work, folder))
lines = []
rejected = {7, 29}
for i in range(count):
    name = "m%03d.sfd" % i
    original = bytes([0x58 if i in rejected else 0x53]) + rng.randbytes(20000 - 1)
    downsampled = rng.randbytes(rng.randrange(0, 6144 + 40 * 2048))
    open(os.path.join(work, "originals", name), "wb").write(original)
    open(os.path.join(work, "downsampled", name), "wb").write(downsampled)
    target = b"" if i in rejected else original[:12288] + downsampled[6144:]
    open(os.path.join(work, "expected", name), "wb").write(target)
    lines.append(name + (": rejected: The SFD file its not correct." if i in rejected else ": fixed"))
open(os.path.join(work, "expected-lines"), "w").write("\n".join(sorted(lines)) + "\n")
open(os.path.join(work, "expected-totals"), "w").write(
    "%d fixed, %d rejected, 0 failed, 0 skipped\n" % (count - len(rejected), len(rejected)))
EOF
  local expected_status=1 end=$((SECONDS + seconds)) exe
  exe=$(winpath "$PWD/build/windows/src/sfdfix/sfdfix.exe")

  # Each loop has inputs of its own: a job holds its files unshared, so two loops on
  # the same originals would refuse each other's opens.
  one_loop() {
    local loop=$1 dir="$work/loop$1" run=0
    mkdir -p "$dir"
    cp -r "$work/originals" "$work/downsampled" "$dir/"
    local originals downsampled
    originals=$(winpath "$dir/originals")
    downsampled=$(winpath "$dir/downsampled")
    while [ "$SECONDS" -lt "$end" ]; do
      run=$((run + 1))
      rm -rf "$dir/targets"
      local started=$SECONDS code=0
      timeout -k 5 "$hang_seconds" wine "$exe" --batch --jobs "$jobs" "$originals" "$downsampled" \
        "$(winpath "$dir/targets")" >"$dir/out" 2>"$dir/err" </dev/null || code=$?
      local elapsed=$((SECONDS - started)) right=yes
      sed '$d' "$dir/out" | sort | cmp -s - "$work/expected-lines" || right=no
      tail -n 1 "$dir/out" | cmp -s - "$work/expected-totals" || right=no
      [ -s "$dir/err" ] && right=no
      [ "$(ls "$dir/targets" 2>/dev/null | wc -l)" -eq "$movies" ] || right=no
      if [ "$right" = yes ]; then
        for target in "$work"/expected/*; do
          cmp -s "$target" "$dir/targets/${target##*/}" || { right=no; break; }
        done
      fi
      local verdict
      if [ "$elapsed" -ge "$hang_seconds" ]; then
        verdict=hang
      elif [ "$right" = yes ] && [ "$code" -eq "$expected_status" ]; then
        verdict=clean
      elif [ "$right" = yes ] && [ "$code" -ge 128 ]; then
        verdict=death-at-exit
      else
        verdict=corruption
      fi
      echo "$verdict $code $elapsed" >>"$dir/results"
      if [ "$verdict" != clean ]; then
        local keep="$work/failures/loop$loop-run$run-$verdict"
        mkdir -p "$keep"
        cp -r "$dir/out" "$dir/err" "$keep/" 2>/dev/null || true
        ls -l "$dir/targets" >"$keep/targets" 2>&1 || true
        echo "loop $loop run $run: $verdict (status $code, ${elapsed} s), kept in $keep"
      fi
    done
  }
  local pids=()
  for loop in $(seq "$loops"); do
    one_loop "$loop" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done

  local results=("$work"/loop*/results)
  local runs clean corrupt hung died
  runs=$(cat "${results[@]}" | wc -l)
  clean=$(cat "${results[@]}" | grep -c '^clean ' || true)
  corrupt=$(cat "${results[@]}" | grep -c '^corruption ' || true)
  hung=$(cat "${results[@]}" | grep -c '^hang ' || true)
  died=$(cat "${results[@]}" | grep -c '^death-at-exit ' || true)
  echo "batch soak: $minutes min, $loops loops at once, --jobs $jobs on $movies movies:" \
    "$runs runs, $clean clean, $corrupt corruptions, $hung hangs, $died deaths at exit"
  [ "$runs" -gt 0 ] && [ "$clean" -eq "$runs" ] || status=1
}

close_soak() {
  local pids=() code
  for loop in $(seq "$close_loops"); do
    wine build/windows/tests/ui/close_soak.exe "$minutes" </dev/null \
      >"$work/close$loop.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    code=0
    wait "$pid" || code=$?
    [ "$code" -eq 0 ] || status=1
  done
  grep -h 'WRONG\|status [^0]\|stopped' "$work"/close*.log || true
  # The summary lines of all processes, added up.
  tail -q -n 1 "$work"/close*.log | awk -v minutes="$minutes" -v loops="$close_loops" '
    { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+,?$/) sum[i] += $i }
    END {
      printf "close soak: %s min, %s processes at once: %d closes, %d while jobs copied, " \
        "%d with status 0, %d with another status, %d hung, %d with a wrong target\n",
        minutes, loops, sum[2], sum[5], sum[8], sum[11], sum[13], sum[16]
    }'
}

for soak in $soaks; do
  "${soak}_soak"
done
exit $status
