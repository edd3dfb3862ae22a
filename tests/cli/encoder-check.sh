#!/usr/bin/env bash
# sfdfix on movies made by a real encoder, judged by a real demuxer. ffmpeg encodes
# MPEG-1 program streams of 2048-byte packs; each goes behind a header of our own that
# starts with "S" (6 units for an original, 3 for its downsampled movie), as a Sofdec-like
# file. Every right pair must be repaired byte for byte, with no note, and pass --check,
# and ffmpeg must read the repair's frames exactly as it reads the downsampled stream's.
# Every wrong input must get its note (and be refused with --strict), and --check must
# name where ffmpeg's reading of it goes wrong too.
# ffmpeg is installed by make test's dependencies (scripts/install-deps.sh); the Debian
# build does not need it, and without it this test says so and is skipped.
# Usage: encoder-check.sh SFDFIX WORK [EMULATOR]   (EMULATOR: wine, for sfdfix.exe)
set -uo pipefail
sfdfix=$(realpath "$1")
work=$(realpath -m "$2")
emulator=${3:-}
for tool in ffmpeg ffprobe; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing; make test's dependencies install it (scripts/install-deps.sh)"
    exit 77
  fi
done
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# run ARGS...: sfdfix in this folder; its status in $status, its output in out and err,
# without the carriage returns of a Windows console.
run() {
  ${emulator:+"$emulator"} "$sfdfix" "$@" >out.raw 2>err.raw </dev/null
  status=$?
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
}

# encode NAME SIZE BITRATE SECONDS: an MPEG-1 program stream of 2048-byte packs, video
# and MPEG audio.
encode() {
  ffmpeg -v error -y -f lavfi -i "testsrc=size=$2:rate=25" -f lavfi -i "sine=frequency=440" \
    -t "$4" -c:v mpeg1video -b:v "$3" -c:a mp2 -b:a 64k -f mpeg -packetsize 2048 "$1" ||
    { echo "FAILED: ffmpeg could not encode $1"; exit 1; }
}

# sofdec OUT HEADER_BYTES STREAM: the stream behind a header of that size that starts
# with "S".
sofdec() {
  { printf 'S'; head -c $(($2 - 1)) /dev/zero; cat "$3"; } >"$1"
}

# frames FILE: ffmpeg's checksum of every frame it reads from the file as a program
# stream, and how many there are.
frames() {
  ffmpeg -v error -f mpeg -i "$1" -map 0 -f framemd5 - 2>/dev/null | grep -v '^#'
}

# Three movies, each as an original of 320x240 and a downsampled one of 160x120.
for movie in 1 2 3; do
  encode "big$movie.mpg" 320x240 1500k $((movie + 1))
  encode "small$movie.mpg" 160x120 300k $((movie + 1))
  sofdec "o$movie.sfd" 12288 "big$movie.mpg"
  sofdec "d$movie.sfd" 6144 "small$movie.mpg"
done

# The right pairs: the repair is exact, gets no note, passes --check, and plays as the
# downsampled stream does.
for movie in 1 2 3; do
  run "o$movie.sfd" "d$movie.sfd" "t$movie.sfd"
  [ "$status" = 0 ] || fail "movie $movie: status $status: $(cat err)"
  [ -s err ] && fail "movie $movie: a note on a right pair: $(cat err)"
  cmp -s "t$movie.sfd" <(head -c 12288 "o$movie.sfd"; tail -c +6145 "d$movie.sfd") ||
    fail "movie $movie: the repair is not the original's header and the downsampled body"
  [ -n "$(frames "small$movie.mpg")" ] || fail "movie $movie: ffmpeg reads no frame of its stream"
  [ "$(frames "t$movie.sfd")" = "$(frames "small$movie.mpg")" ] ||
    fail "movie $movie: ffmpeg reads other frames from the repair than from its stream"
  run --check "t$movie.sfd"
  units=$(($(stat -c %s "small$movie.mpg") / 2048))
  [ "$status" = 0 ] && [ "$(cat out)" = "t$movie.sfd: ok: a header and $units units" ] ||
    fail "movie $movie: --check: status $status: $(cat out err)"
done
# A batch of them, with --strict: all fixed, no note.
mkdir originals downsampled targets
for movie in 1 2 3; do
  cp "o$movie.sfd" "originals/m$movie.sfd"
  cp "d$movie.sfd" "downsampled/m$movie.sfd"
done
run --strict --batch originals downsampled targets
[ "$status" = 0 ] && [ "$(cat out)" = $'m1.sfd: fixed\nm2.sfd: fixed\nm3.sfd: fixed\n3 fixed, 0 rejected, 0 failed, 0 skipped' ] ||
  fail "the batch of right pairs: status $status: $(cat out err)"
run --check targets
[ "$status" = 0 ] || fail "--check of the repaired folder: status $status: $(cat out err)"

# Wrong inputs, each with the note it must get; the demuxer agrees that the repair is
# not the downsampled stream's movie.
printf 'Some notes\n' >README.txt
cp small1.mpg raw.sfd                   # the stream without its header
sofdec shifted.sfd 6000 small1.mpg      # a header of another size: byte 6144 inside a pack
head -c 3000 d1.sfd >short.sfd          # cut within the header
notes_of() {
  case $1 in
    README.txt) echo "6144 bytes or shorter" ;;
    raw.sfd) echo "does not start with \"S\"" ;;
    shifted.sfd) echo "has no start code" ;;
    short.sfd) echo "6144 bytes or shorter" ;;
  esac
}
for wrong in README.txt raw.sfd shifted.sfd short.sfd; do
  run o1.sfd "$wrong" "fixed-$wrong"
  [ "$status" = 0 ] || fail "$wrong: status $status, not that of the repair"
  grep -q "^sfdfix: note: the downsampled movie $wrong .*$(notes_of "$wrong")" err ||
    fail "$wrong: no note that it $(notes_of "$wrong"): $(cat err)"
  [ "$(frames "fixed-$wrong")" != "$(frames small1.mpg)" ] ||
    fail "$wrong: the demuxer reads the whole stream from a repair with a note"
  run --strict o1.sfd "$wrong" "strict-$wrong"
  [ "$status" = 1 ] && [ ! -e "strict-$wrong" ] && grep -q "^sfdfix: rejected (--strict): " err ||
    fail "$wrong: --strict did not refuse it: status $status: $(cat err)"
done
# A text file as the original: accepted by the job (it starts with "S"), with the note.
run README.txt d1.sfd fixed-readme-original.sfd
grep -q "^sfdfix: note: the original README.txt (11 bytes) is shorter than 12288 bytes" err ||
  fail "a text file as the original: no note: $(cat err)"

# --check against the demuxer: a repair cut short within a pack, one padded with zeros
# and a foreign file each fail at the offset where the demuxer's reading stops being the
# stream's.
size=$(stat -c %s t1.sfd)
head -c $((size - 1000)) t1.sfd >cut.sfd
{ cat t1.sfd; head -c 4096 /dev/zero; } >padded.sfd
run --check cut.sfd padded.sfd small1.mpg
expected="cut.sfd: bad at byte $((size - 2048)): its last unit holds 1048 of 2048 bytes: the file was cut short
padded.sfd: bad at byte $size: no start code (00 00 01 and an id from BA to FF) where a unit of 2048 bytes starts
small1.mpg: bad at byte 0: it does not start with \"S\""
[ "$status" = 1 ] && [ "$(cat out)" = "$expected" ] || fail "--check of wrong files: status $status: $(cat out err)"
[ "$(frames cut.sfd)" != "$(frames small1.mpg)" ] || fail "the demuxer reads the whole stream from cut.sfd"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every repair of the encoder's movies is right, with the notes and --check's verdicts it must have"
