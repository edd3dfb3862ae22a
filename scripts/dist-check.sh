#!/usr/bin/env bash
# make dist-check: make dist twice, in two copies of this tree in other folders, with
# other umasks (the second copy's own files made under it too) and time zones, and,
# run as root, the second as the user nobody: every file of the two dist/ folders
# must be the same, byte for byte (cmp). Where they differ, diffoscope shows how, when
# it is installed.
# Usage: dist-check.sh [FOLDER]   (build/dist-check by default; JOBS as make dist)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/source-date-epoch.sh
work=$(realpath -m "${1:-build/dist-check}")
# Both runs stamp this commit's time: a copy has no git of its own to read it from.
palvorin_reproducible .
tree=$PWD

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
one=$work/one/palvorin
two=$work/second/a/longer/path/palvorin-copy
mkdir -p "$one" "$two"
copy() { # FOLDER: the tree without its builds and git, with the modes this umask gives
  tar -C "$tree" --exclude=./build --exclude=./dist --exclude=./out --exclude=./.git \
    --exclude='./obj-*' --exclude='*.swp' -cf - . | tar -C "$1" --no-same-permissions -xf -
}
(umask 002 && copy "$one")
(umask 077 && copy "$two")

as_other=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$work/second"
  as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/second")
fi
echo "make dist in $one (umask 002, TZ EST5EDT, $(id -un))"
(cd "$one" && umask 002 && TZ=EST5EDT scripts/dist.sh) >"$work/one.log" 2>&1 ||
  { tail -n 40 "$work/one.log" >&2; fail "make dist failed in $one"; }
echo "make dist in $two (umask 077, TZ JST-9, ${as_other:+nobody})"
(cd "$two" && umask 077 && TZ=JST-9 "${as_other[@]}" scripts/dist.sh) >"$work/two.log" 2>&1 ||
  { tail -n 40 "$work/two.log" >&2; fail "make dist failed in $two"; }

files() { (cd "$1/dist" && find . -type f | sort); }
[ "$(files "$one")" = "$(files "$two")" ] ||
  fail "the two releases hold other files:"$'\n'"$(diff <(files "$one") <(files "$two"))"
differ=()
while read -r file; do
  cmp -s "$one/dist/$file" "$two/dist/$file" || differ+=("${file#./}")
done < <(files "$one")
if [ ${#differ[@]} -gt 0 ]; then
  if command -v diffoscope >/dev/null; then
    for file in "${differ[@]}"; do
      diffoscope --text - "$one/dist/$file" "$two/dist/$file" >&2 || true
    done
  else
    echo "(diffoscope is not installed: no report of how they differ)" >&2
  fi
  fail "the two releases differ in: ${differ[*]}"
fi
echo "the two releases are the same, byte for byte: $(files "$one" | wc -l) files"
