#!/usr/bin/env bash
# The repair's speed and memory against the system's own copy of the same bytes:
# natively sfdfix against cp (an in-kernel copy, the ceiling), against dd bs=128K (the
# best plain read-and-write loop through user space; neither flushes, while sfdfix puts
# its repair on the disk before it ends) and against a head/tail pipeline
# doing the same repair, under Wine sfdfix.exe against one CopyFileW; and under Wine the
# start of sfdfix.exe against an empty console program. Release builds, a fixture of
# its own, warm cache, runs interleaved round by round. The shell only runs and records, one
# line a run in build/bench-data/runs.tsv; scripts/bench-report.py reads it and prints
# the medians and ratios.
#
# Usage: scripts/bench.sh [SIZE [RUNS]]   (make bench SIZE=256M RUNS=7)
#   SIZE  the downsampled movie's size, as for numfmt --from=iec (default 1G)
#   RUNS  timed runs of each command (default 7)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

size_text=${1:-${SIZE:-1G}}
runs=${2:-${RUNS:-7}}
size=$(numfmt --from=iec "$size_text")
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]] || [ "$size" -lt 65536 ]; then
  echo "bench: SIZE must be at least 64K and RUNS a positive count" >&2
  exit 2
fi

scripts/install-deps.sh

native=build/bench-native
windows=build/bench-windows
jobs=4
echo "Building release builds in $native and $windows..." >&2
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DPALVORIN_TESTS=OFF -DPALVORIN_BENCH=ON \
  >/dev/null
cmake --build "$native" -j "$jobs" --target sfdfix streambench >/dev/null
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPALVORIN_TESTS=OFF -DPALVORIN_BENCH=ON >/dev/null
cmake --build "$windows" -j "$jobs" --target sfdfix wincopy emptyconsole emptyuser32 >/dev/null

# A Wine prefix of the benchmark's own, with a persistent server warmed up front so
# that no run pays for starting it.
export PALVORIN_WINEPREFIX=$root/build/bench-wineprefix
source scripts/wine-env.sh
palvorin_wine_prefix
wineserver -p 2>/dev/null || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT

# The fixture: an original that starts with "S" and a downsampled file of SIZE bytes,
# kept between runs of the benchmark while its size stays the same.
data=$root/build/bench-data
mkdir -p "$data"
free=$(($(df --output=avail -B1 "$data" | tail -1)))
if [ ! -f "$data/downsampled-$size.sfd" ] && [ "$free" -lt $((3 * size + (64 << 20))) ]; then
  echo "bench: $data has $((free >> 20)) MiB free; a $size_text fixture needs about" \
    "$((3 * size >> 20)) MiB. Try a smaller SIZE." >&2
  exit 1
fi
original=$data/original.sfd
downsampled=$data/downsampled-$size.sfd
target=$data/target.sfd
if [ ! -f "$original" ]; then
  { printf 'S'; head -c 65535 /dev/urandom; } >"$original.tmp" && mv "$original.tmp" "$original"
fi
if [ ! -f "$downsampled" ]; then
  rm -f "$data"/downsampled-*.sfd
  echo "Making a $size_text fixture..." >&2
  head -c "$size" /dev/urandom >"$downsampled.tmp" && mv "$downsampled.tmp" "$downsampled"
fi
small=$data/small-64M.sfd
if [ ! -f "$small" ]; then
  head -c $((64 << 20)) "$downsampled" >"$small.tmp" && mv "$small.tmp" "$small"
fi
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The commands, each writing a fresh $target; `command_of` sets `command`. Each runs
# straight under GNU time, so the peak is the command's own, not a shell's.
names=(cp dd sfdfix pipeline unbuffered wincopy sfdfix.exe)
command_of() {
  case $1 in
    cp) command=(cp "$downsampled" "$target") ;;
    dd) command=(dd if="$downsampled" of="$target" bs=128K status=none) ;;
    sfdfix) command=("$native/src/sfdfix/sfdfix" "$original" "$downsampled" "$target") ;;
    # The repair itself (RunRepair) over streams that send every call to the system:
    # what the buffers buy.
    unbuffered)
      command=("$native/bench/streambench" "$original" "$downsampled" "$target" 0 0)
      ;;
    pipeline)
      command=(bash -c '{ head -c 12288 "$1"; tail -c +6145 "$2"; } >"$3"' pipeline
        "$original" "$downsampled" "$target")
      ;;
    wincopy)
      command=(wine "$windows/bench/wincopy.exe" "$(winpath "$downsampled")" "$(winpath "$target")")
      ;;
    sfdfix.exe)
      command=(wine "$windows/src/sfdfix/sfdfix.exe" "$(winpath "$original")"
        "$(winpath "$downsampled")" "$(winpath "$target")")
      ;;
  esac
}
run() {
  command_of "$1"
  "${command[@]}" >/dev/null
}
written_by() { # the bytes each command writes
  case $1 in
    cp | dd | wincopy) echo "$size" ;;
    *) echo $((12288 + size - 6144)) ;;
  esac
}

# One timed run: wall microseconds and peak resident KiB.
measure() {
  local rss=$data/rss.txt started ended
  command_of "$1"
  rm -f "$target"
  # Nothing dirty left by the command before: sfdfix's flush would write it too (a
  # journal's commit takes every file's ordered data along).
  sync
  started=$(date +%s%N)
  /usr/bin/time -f %M -o "$rss" "${command[@]}" >/dev/null
  ended=$(date +%s%N)
  rm -f "$target"
  echo "$(((ended - started) / 1000)) $(tail -1 "$rss")"
}

# Every repair must write what the pipeline writes.
run pipeline
cp "$target" "$data/expected.sfd"
for name in sfdfix sfdfix.exe; do
  rm -f "$target"
  run "$name"
  if ! cmp -s "$target" "$data/expected.sfd"; then
    echo "bench: $name wrote other bytes than the head/tail pipeline" >&2
    exit 1
  fi
done
rm -f "$target" "$data/expected.sfd"

# Warm cache: the inputs read once, and one untimed run of each command.
cat "$original" "$downsampled" "$small" >/dev/null
for name in "${names[@]}"; do measure "$name" >/dev/null; done

# The record: one line a timed run, with what the report needs to name and weigh it.
record=$data/runs.tsv
printf 'table\tname\tlabel\treference\tbytes\tmicros\tkib\n' >"$record"
reference_of() { case $1 in wincopy | sfdfix.exe) echo wincopy ;; *) echo cp ;; esac; }
label_of() {
  case $1 in
    cp) echo "native  cp (the same bytes)" ;;
    dd) echo "native  dd bs=128K (the same bytes)" ;;
    sfdfix) echo "native  sfdfix (flushed to the disk)" ;;
    pipeline) echo "native  head/tail pipeline" ;;
    unbuffered) echo "native  the repair, unbuffered streams" ;;
    wincopy) echo "wine    CopyFileW (the same bytes)" ;;
    sfdfix.exe) echo "wine    sfdfix.exe" ;;
  esac
}
note() { # table name label reference bytes micros kib
  local IFS=$'\t'
  echo "$*" >>"$record"
}
for round in $(seq "$runs"); do
  # Interleaved, with the order turned each round, so a slow patch of the shared
  # machine falls on every command alike.
  for i in "${!names[@]}"; do
    name=${names[$(((i + round) % ${#names[@]}))]}
    read -r micros kib < <(measure "$name")
    note single "$name" "$(label_of "$name")" "$(reference_of "$name")" "$(written_by "$name")" \
      "$micros" "$kib"
  done
  echo "round $round of $runs done" >&2
done

# Peak memory of the repair on a 64 MiB input, against SIZE above.
saved=$downsampled
downsampled=$small
for _ in 1 2 3; do
  read -r micros kib < <(measure sfdfix)
  note small sfdfix "native  sfdfix on 64M" cp $((12288 + (64 << 20) - 6144)) "$micros" "$kib"
done
downsampled=$saved

# sfdfix --batch: 40 movies of 16 MiB, four repairs at a time, against 40 single
# sfdfix runs in a row on the same folders; each writes a fresh TARGETS, interleaved
# round by round, medians.
batch_data=$data/batch
batch_movies=40
batch_size=$((16 << 20))
# make_movie_folder FOLDER COUNT BYTES READY WHAT: COUNT movies of BYTES random bytes in
# FOLDER/downsampled, each with a copy of the original in FOLDER/originals, unless the
# file READY says an earlier run made them; WHAT names the rows they are for.
make_movie_folder() {
  local folder=$1 count=$2 bytes=$3 ready=$4 what=$5 free i
  [ -f "$ready" ] && return 0
  free=$(($(df --output=avail -B1 "$data" | tail -1)))
  if [ "$free" -lt $((2 * count * bytes + (64 << 20))) ]; then
    echo "bench: $data has $((free >> 20)) MiB free; $what needs about" \
      "$((2 * count * bytes >> 20)) MiB." >&2
    exit 1
  fi
  echo "Making $count movies of $((bytes >> 20)) MiB for $what..." >&2
  rm -rf "$folder"
  mkdir -p "$folder/originals" "$folder/downsampled"
  for i in $(seq -w 1 "$count"); do
    cp "$original" "$folder/originals/movie $i.sfd"
    head -c "$bytes" /dev/urandom >"$folder/downsampled/movie $i.sfd"
  done
  touch "$ready"
}
make_movie_folder "$batch_data" "$batch_movies" "$batch_size" \
  "$batch_data/ready-$batch_movies-$batch_size" "the batch row"
sfdfix=$native/src/sfdfix/sfdfix
batch_run() { # prints the wall microseconds of one way of repairing every movie
  local started ended movie
  rm -rf "$batch_data/targets"
  started=$(date +%s%N)
  case $1 in
    batch) "$sfdfix" --batch --jobs 4 "$batch_data/originals" "$batch_data/downsampled" \
      "$batch_data/targets" >/dev/null ;;
    singles)
      mkdir "$batch_data/targets"
      for movie in "$batch_data"/downsampled/*.sfd; do
        movie=${movie##*/}
        "$sfdfix" "$batch_data/originals/$movie" "$batch_data/downsampled/$movie" \
          "$batch_data/targets/$movie" >/dev/null
      done
      ;;
  esac
  ended=$(date +%s%N)
  echo $(((ended - started) / 1000))
}
# Both ways must write the same targets.
batch_run singles >/dev/null
rm -rf "$batch_data/expected" && mv "$batch_data/targets" "$batch_data/expected"
batch_run batch >/dev/null
if ! diff -r -q "$batch_data/expected" "$batch_data/targets" >/dev/null; then
  echo "bench: sfdfix --batch wrote other targets than single sfdfix runs" >&2
  exit 1
fi
rm -rf "$batch_data/expected"
for round in $(seq "$runs"); do
  ways=(batch singles)
  ((round % 2)) || ways=(singles batch)
  for way in "${ways[@]}"; do
    case $way in
      singles) label="native  $batch_movies single sfdfix runs in a row" ;;
      batch) label="native  sfdfix --batch --jobs 4" ;;
    esac
    note batch "$way" "$label" singles $((batch_movies * (12288 + batch_size - 6144))) \
      "$(batch_run "$way")" 0
  done
done
rm -rf "$batch_data/targets"

# A whole game on the disk: 400 movies of 1 MiB and 40 of 64 MiB, each repaired with
# sfdfix --batch at --jobs 1, 4 and 8, against the same bytes copied durably by cp of
# all then one sync -f, and by xargs -P N of cp FILE && sync FILE. Each run writes a
# fresh TARGETS with nothing dirty before it; interleaved, the order turned each
# round; medians.
game_data=$data/game
game_sets=("400 $((1 << 20))" "40 $((64 << 20))")
game_ways=(batch1 batch4 batch8 cpall xargs1 xargs4 xargs8)
game_label() {
  case $1 in
    batch*) echo "native  sfdfix --batch --jobs ${1#batch}" ;;
    cpall) echo "cp of all, then one sync -f" ;;
    xargs*) echo "xargs -P ${1#xargs} of cp FILE && sync FILE" ;;
  esac
}
game_run() { # WAY MOVIES: prints the wall microseconds of one way through the game
  local started ended folder=$game_data/$2 targets=$game_data/$2/targets
  rm -rf "$targets"
  sync
  started=$(date +%s%N)
  case $1 in
    batch*)
      "$sfdfix" --batch --jobs "${1#batch}" "$folder/originals" "$folder/downsampled" \
        "$targets" >/dev/null
      ;;
    cpall) mkdir "$targets" && cp "$folder"/downsampled/*.sfd "$targets/" && sync -f "$targets" ;;
    xargs*)
      mkdir "$targets" &&
        printf '%s\0' "$folder"/downsampled/*.sfd |
        xargs -0 -n 1 -P "${1#xargs}" sh -c 'cp "$2" "$1/" && sync "$1/${2##*/}"' copy "$targets"
      ;;
  esac
  ended=$(date +%s%N)
  echo $(((ended - started) / 1000))
}
for set in "${game_sets[@]}"; do
  read -r count bytes <<<"$set"
  folder=$game_data/$count
  make_movie_folder "$folder" "$count" "$bytes" "$folder/ready-$bytes" "the game of $count movies"
  for round in $(seq "$runs"); do
    for i in "${!game_ways[@]}"; do
      way=${game_ways[$(((i + round) % ${#game_ways[@]}))]}
      note "game-$count" "$way" "$(game_label "$way")" cpall $((count * bytes)) \
        "$(game_run "$way" "$count")" 0
    done
  done
  rm -rf "$folder/targets"
done

# The durable repair: sfdfix flushes its new file and syncs the folder before its
# success line. Against the durable peers, dd bs=128K conv=fsync and cp followed by
# sync FILE, on the disk (this build's folder) and in tmpfs, on the 64 MiB movie; and
# the flush's cost, the same repair (streambench) with and without its flushes, beside
# an unflushed dd. Interleaved round by round, medians.
durables=(sfdfix ddsync cpsync flushed unflushed dd)
durable_command() { # the command that writes $2 from the 64 MiB movie
  case $1 in
    sfdfix) command=("$native/src/sfdfix/sfdfix" "$original" "$small" "$2") ;;
    ddsync) command=(dd if="$small" of="$2" bs=128K conv=fsync status=none) ;;
    cpsync) command=(bash -c 'cp "$1" "$2" && sync "$2"' cpsync "$small" "$2") ;;
    flushed) command=("$native/bench/streambench" "$original" "$small" "$2" 131072 524288) ;;
    unflushed)
      command=("$native/bench/streambench" "$original" "$small" "$2" 131072 524288 --no-flush)
      ;;
    dd) command=(dd if="$small" of="$2" bs=128K status=none) ;;
  esac
}
durable_label() {
  case $1 in
    sfdfix) echo "sfdfix (flushed, as shipped)" ;;
    ddsync) echo "dd bs=128K conv=fsync" ;;
    cpsync) echo "cp, then sync FILE" ;;
    flushed) echo "the repair, flushed" ;;
    unflushed) echo "the repair, without its flushes" ;;
    dd) echo "dd bs=128K, unflushed" ;;
  esac
}
durable_bytes() { case $1 in ddsync | cpsync | dd) echo $((64 << 20)) ;; *) echo $((12288 + (64 << 20) - 6144)) ;; esac; }
tmpfs_dir=$(mktemp -d /dev/shm/palvorin-bench.XXXXXX)
trap 'rm -rf "$tmpfs_dir"; wineserver -k 2>/dev/null || true' EXIT
for where in disk tmpfs; do
  case $where in disk) out=$data/durable.sfd ;; tmpfs) out=$tmpfs_dir/durable.sfd ;; esac
  for round in $(seq "$runs"); do
    for i in "${!durables[@]}"; do
      name=${durables[$(((i + round) % ${#durables[@]}))]}
      durable_command "$name" "$out"
      rm -f "$out"
      sync  # as in measure: no other command's dirty bytes in this one's flush
      started=$(date +%s%N)
      "${command[@]}" >/dev/null
      ended=$(date +%s%N)
      rm -f "$out"
      note "durable-$where" "$name" "$(durable_label "$name")" ddsync "$(durable_bytes "$name")" \
        $(((ended - started) / 1000)) 0
    done
  done
done

# A folder's size: sfdfix --batch of tiny movies into one TARGETS folder, 2,000 and
# 20,000 of them, in tmpfs (so no disk's flush hides the rest); the cost per movie must
# not grow with the folder. Interleaved, medians.
scan_data=$tmpfs_dir/scan
make_movies() { # COUNT: COUNT originals of one byte "S" and downsampled movies of 8 KiB
  rm -rf "$scan_data" && mkdir -p "$scan_data/originals" "$scan_data/downsampled"
  python3 - "$scan_data" "$1" <<'MOVIES'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
body = os.urandom(8192)
for i in range(count):
    name = f"movie {i:05}.sfd"
    with open(os.path.join(root, "originals", name), "wb") as f:
        f.write(b"S")
    with open(os.path.join(root, "downsampled", name), "wb") as f:
        f.write(body)
MOVIES
}
for round in $(seq 3); do
  counts=(2000 20000)
  ((round % 2)) || counts=(20000 2000)
  for count in "${counts[@]}"; do
    make_movies "$count"
    started=$(date +%s%N)
    "$sfdfix" --batch --jobs 4 "$scan_data/originals" "$scan_data/downsampled" \
      "$scan_data/targets" >/dev/null
    ended=$(date +%s%N)
    note scan "$count" "native  sfdfix --batch, $count movies into one folder" 2000 \
      "$count" $(((ended - started) / 1000)) 0
  done
done
rm -rf "$scan_data"

# The cost of one small movie: sfdfix --batch --jobs 1 of 2,000 tiny movies in tmpfs,
# where nothing waits for a disk, so what is left is what each movie costs the program.
make_movies 2000
for round in $(seq "$runs"); do
  rm -rf "$scan_data/targets"
  started=$(date +%s%N)
  "$sfdfix" --batch --jobs 1 "$scan_data/originals" "$scan_data/downsampled" \
    "$scan_data/targets" >/dev/null
  ended=$(date +%s%N)
  note tiny 2000 "native  sfdfix --batch --jobs 1, 2000 small movies" 2000 2000 \
    $(((ended - started) / 1000)) 0
done
rm -rf "$scan_data"

# Start-up under Wine, the server warm: sfdfix.exe --version against an empty console
# program built as it is, and against the same importing USER32. Three times RUNS
# rounds, each command once a round, the order turned each round; medians.
starts=(emptyconsole sfdfix.exe emptyuser32)
start_command() {
  case $1 in
    emptyconsole) command=(wine "$windows/bench/emptyconsole.exe") ;;
    emptyuser32) command=(wine "$windows/bench/emptyuser32.exe") ;;
    sfdfix.exe) command=(wine "$windows/src/sfdfix/sfdfix.exe" --version) ;;
  esac
}
start_label() {
  case $1 in
    emptyconsole) echo "wine    an empty console program" ;;
    emptyuser32) echo "wine    the same, importing USER32" ;;
    sfdfix.exe) echo "wine    sfdfix.exe --version" ;;
  esac
}
for round in $(seq $((3 * runs))); do
  for i in "${!starts[@]}"; do
    name=${starts[$(((i + round) % ${#starts[@]}))]}
    start_command "$name"
    started=$(date +%s%N)
    "${command[@]}" </dev/null >/dev/null
    ended=$(date +%s%N)
    note start "$name" "$(start_label "$name")" emptyconsole 0 $(((ended - started) / 1000)) 0
  done
done

scripts/bench-report.py "$record" "$size_text" "$size" "$runs" "$batch_movies" "$((batch_size >> 20))" \
  "$(IFS=,; echo "${names[*]}")"
