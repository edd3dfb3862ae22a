#!/usr/bin/env bash
# make soak [MINUTES=10] [SOAK=batch close] [LOOPS=5]: the Windows build under Wine, run
# again and again for the minutes given, each soak in turn. No part of make test.
#
# batch: LOOPS loops at once, each running `sfdfix.exe --batch` on 40 small movies (two
#   of them rejected), two runs at --jobs 24 (a worker for each movie) and then two at
#   --jobs 1 (the default: one worker that puts up to 16 movies in place together and
#   flushes them on threads it keeps), into a TARGETS folder that holds old targets of
#   known bytes for about half of the movies, another half at each run, so that both rejected
#   movies and the repaired ones meet an old target in some runs and none in others; a
#   few repaired movies also meet a new file of ours that an earlier process left.
#   Every run is checked: its status, its lines on standard output (any order, then
#   the totals), nothing on standard error; every repaired movie's target is the
#   complete repair, every other movie's target exactly as it was (an old one keeps
#   every byte, an absent one stays absent), and the folder holds nothing else, hidden
#   names included (a new file of ours left behind counts). A run is clean, a
#   corruption (anything wrong), a hang (no end within SOAK_HANG seconds) or a death at
#   exit (every output right but killed by a signal as it ended).
# close: close_soak.exe, in CLOSE_LOOPS processes at once: Palvorin.exe closed while its
#   jobs copy over old targets, every close checked for status 0, each old target
#   either untouched or replaced by the complete repair, and nothing else in the folder.
#
# Ends with status 0 only when every run of every soak was clean.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
soaks=${2:-batch close}
loops=${3:-5}
close_loops=${CLOSE_LOOPS:-3}
hang_seconds=${SOAK_HANG:-120}
jobs=(24 1)
movies=40
# The build shares the machine with whatever else runs there.
build_jobs=$(($(nproc) < 6 ? $(nproc) : 6))

seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')

# A Wine prefix of its own, so that a soak and make test can run side by side.
export PALVORIN_WINEPREFIX=${PALVORIN_WINEPREFIX:-$PWD/build/soak-wineprefix}
source scripts/wine-env.sh
source scripts/xvfb.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$build_jobs" --target sfdfix close_soak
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
  # The movies, the target each must give, two sets of old targets, and the lines the
  # batch must print.
  python3 - "$work" "$movies" <<'PY'
import os, random, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(15)
for folder in ("originals", "downsampled", "expected", "old/0", "old/1"):
    os.makedirs(os.path.join(work, folder))
lines = []
rejected = {7, 29}
for i in range(count):
    name = "m%03d.sfd" % i
    # Larger than any downsampled movie, as an original is: else sfdfix notes a swap.
    original = bytes([0x58 if i in rejected else 0x53]) + rng.randbytes(6144 + 40 * 2048)
    # "S" first and a unit's start code where the repair's body begins, as a movie has:
    # the batch's lines then carry no notes.
    downsampled = bytearray(rng.randbytes(rng.randrange(6148, 6144 + 40 * 2048)))
    downsampled[0:1] = b"S"
    downsampled[6144:6148] = b"\x00\x00\x01\xba"
    downsampled = bytes(downsampled)
    open(os.path.join(work, "originals", name), "wb").write(original)
    open(os.path.join(work, "downsampled", name), "wb").write(downsampled)
    if i not in rejected:
        open(os.path.join(work, "expected", name), "wb").write(original[:12288] + downsampled[6144:])
    # Pairs of movies take turns: m007 and m029 fall in different sets, so every run
    # has a rejected movie over an old target and one over none. The sizes run from
    # empty (an old file, not an absent one) to larger than any repair.
    size = rng.choice([0, 1, 12288, rng.randrange(2, 200000)])
    open(os.path.join(work, "old", str((i // 2) % 2), name), "wb").write(rng.randbytes(size))
    # A new file that an earlier process left beside the target, some beside an old
    # target and some beside none: the repair of that target removes it.
    if i not in rejected and i % 5 == 0:
        open(os.path.join(work, "old", str(i % 2), "." + name + ".sfdfix-Stale1"), "wb").write(
            rng.randbytes(rng.randrange(0, 30000)))
    lines.append(name + (": rejected: The SFD file its not correct." if i in rejected else ": fixed"))
open(os.path.join(work, "expected-lines"), "w").write("\n".join(sorted(lines)) + "\n")
open(os.path.join(work, "expected-totals"), "w").write(
    "%d fixed, %d rejected, 0 failed, 0 skipped\n" % (count - len(rejected), len(rejected)))
PY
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
      local old="$work/old/$((run % 2))"
      rm -rf "$dir/targets"
      cp -r "$old" "$dir/targets"
      local started=$SECONDS code=0
      timeout -k 5 "$hang_seconds" wine "$exe" --batch --jobs "${jobs[$((run / 2 % 2))]}" \
        "$originals" "$downsampled" \
        "$(winpath "$dir/targets")" >"$dir/out" 2>"$dir/err" </dev/null || code=$?
      local elapsed=$((SECONDS - started)) right=yes
      check_batch_run "$dir" "$old" >"$dir/wrong" || right=no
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
        cp -r "$dir/out" "$dir/err" "$dir/wrong" "$dir/targets" "$keep/" 2>/dev/null || true
        echo "loop $loop run $run: $verdict (status $code, ${elapsed} s), kept in $keep"
        sed 's/^/  /' "$dir/wrong" | head -n 5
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
  echo "batch soak: $minutes min, $loops loops at once, --jobs ${jobs[*]} in turn on $movies movies:" \
    "$runs runs, $clean clean, $corrupt corruptions, $hung hangs, $died deaths at exit"
  [ "$runs" -gt 0 ] && [ "$clean" -eq "$runs" ] || status=1
}

# One batch run's outputs and TARGETS folder against what they must be; prints what is
# wrong, one line each, and fails if anything is. A movie's target is judged by the
# line the batch gave it, so that a movie that failed is held to "as it was" too, and
# the lines are then compared with the expected ones.
check_batch_run() {
  python3 - "$work" "$1" "$2" <<'PY'
import os, sys
work, run, old = sys.argv[1:]
wrong = []
def read(path):
    with open(path, "rb") as f:
        return f.read()
out = read(os.path.join(run, "out")).decode("utf-8", "replace").splitlines()
if read(os.path.join(run, "err")):
    wrong.append("standard error is not empty")
if out[-1:] != read(os.path.join(work, "expected-totals")).decode().splitlines():
    wrong.append("totals: %r" % (out[-1:],))
if sorted(out[:-1]) != read(os.path.join(work, "expected-lines")).decode().splitlines():
    wrong.append("the movies' lines differ from the expected ones")
said = {line.split(": ", 1)[0]: line.split(": ", 2)[1] for line in out[:-1] if ": " in line}
targets = os.path.join(run, "targets")
left = set(os.listdir(targets)) if os.path.isdir(targets) else set()
for name in sorted(os.listdir(os.path.join(work, "originals"))):
    path = os.path.join(targets, name)
    left.discard(name)
    if said.get(name) == "fixed":
        expected, what = os.path.join(work, "expected", name), "the complete repair"
    else:
        expected, what = os.path.join(old, name), "as it was"
    if not os.path.exists(expected):
        if os.path.lexists(path):
            wrong.append("%s (%s): exists, where there was none" % (name, said.get(name)))
    elif not os.path.isfile(path) or os.path.islink(path):
        wrong.append("%s (%s): missing, not %s" % (name, said.get(name), what))
    elif read(path) != read(expected):
        wrong.append("%s (%s): %d bytes, not %s (%d bytes)" % (
            name, said.get(name), os.path.getsize(path), what, os.path.getsize(expected)))
for name in sorted(left):
    wrong.append("left in TARGETS: %s" % name)
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
PY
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
  grep -h 'WRONG\|LEFT\|status [^0]\|stopped' "$work"/close*.log || true
  # The summary lines of all processes ("closes 12, while copying 11, ..."), each
  # figure added up by its label.
  tail -q -n 1 "$work"/close*.log | awk -v minutes="$minutes" -v loops="$close_loops" '
    {
      n = split($0, parts, ", ")
      for (i = 1; i <= n; i++) {
        count = parts[i]; sub(/.* /, "", count)
        label = parts[i]; sub(/ [^ ]*$/, "", label)
        sum[label] += count
      }
    }
    END {
      printf "close soak: %s min, %s processes at once: %d runs (closes, %d while jobs copied), " \
        "%d corruptions (%d with a target neither old nor repaired, %d with more in the folder), " \
        "%d hangs, %d deaths at exit (another status than 0); targets: %d old ones kept, " \
        "%d replaced by the repair\n",
        minutes, loops, sum["closes"], sum["while copying"],
        sum["corruptions"], sum["wrong target"], sum["more in the folder"], sum["hung"],
        sum["other status"], sum["old kept"], sum["replaced"]
    }'
}

for soak in $soaks; do
  "${soak}_soak"
done
exit $status
