#!/usr/bin/env bash
# make dist-check: the release rebuilt from what it publishes, byte for byte (cmp).
# make dist runs in a clone of this tree (its tracked files as they are, changes
# included), then, with another umask (its files made under it too), time zone and,
# run as root, as the user nobody, in a folder whose path has spaces, a quote and
# letters beyond ASCII, unpacked from the first release's Debian source package
# (dpkg-source -x: the upstream tarball and debian/, as every rebuilder gets them);
# make dist runs once more in the upstream tarball alone, unpacked (no debian/, no
# git): its zip, tarball and upstream tarball; and dpkg-buildpackage builds the
# published .dsc, as Debian does (its tests already run twice above: nocheck): its
# .deb and -dbgsym. Each file must be the first release's. The .buildinfo records its
# own build, day and machine: it is left out of the comparison, and its checksums
# must be those of the packages beside it. Where files differ, diffoscope shows how,
# when it is installed. In a tree that is no git checkout (an unpacked upstream
# tarball), the first run is in a copy of its release files.
# Usage: dist-check.sh [FOLDER]   (build/dist-check by default; JOBS as make dist)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/source-date-epoch.sh
work=$(realpath -m "${1:-build/dist-check}")
palvorin_reproducible .
# Each build takes its time from what it builds, RELEASE or debian/changelog, as one
# who rebuilds the release does: none is handed this tree's.
unset SOURCE_DATE_EPOCH
tree=$PWD
jobs=${JOBS:-$(nproc)}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
one=$work/one/palvorin
# (No double quote nor dollar sign: CMake cannot build under them.)
two="$work/second/a longer path/it's (ünïcödé) & more/palvorin copy"
alone=$work/alone
# dpkg-buildpackage builds where Debian's build daemons do, in a folder of a plain
# name: dpkg-buildflags maps no build path out of the programs (-ffile-prefix-map)
# that has a character beyond letters, digits and -+:.~/_, so it would be in them.
rebuild=$(mktemp -d "${TMPDIR:-/tmp}/palvorin-rebuild.XXXXXX")
trap 'rm -rf "$rebuild"' EXIT
mkdir -p "$work/one" "${two%/*}" "$alone"

top=$(git rev-parse --show-toplevel 2>/dev/null) || top=
if [ -n "$top" ] && [ "$(realpath "$top")" = "$tree" ]; then
  (umask 002 && git clone -q --no-checkout "$tree" "$one" &&
    git -C "$one" checkout -q --detach "$(git rev-parse HEAD)")
  if ! git diff --quiet HEAD; then
    git diff --binary HEAD | git -C "$one" apply --index
    git -C "$one" -c user.name=dist-check -c user.email=dist-check@invalid commit -qm "Changes"
  fi
else
  orig=$(scripts/pack.sh orig . "$work/orig")
  mkdir -p "$one" && tar -C "$one" --strip-components=1 -xzf "$orig"
  [ ! -d debian ] || tar -C . --exclude=debian/.debhelper --exclude=debian/debhelper-build-stamp \
    --exclude=debian/files --exclude='debian/*.debhelper.log' --exclude='debian/*.substvars' \
    --exclude=debian/sfdfix -cf - debian | tar -C "$one" -xf -
fi

as_other=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$work/second"
  as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/second")
fi
echo "make dist in $one (umask 002, TZ EST5EDT, $(id -un))"
(cd "$one" && umask 002 && TZ=EST5EDT scripts/dist.sh) >"$work/one.log" 2>&1 ||
  { tail -n 40 "$work/one.log" >&2; fail "make dist failed in $one"; }
files() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }
published=$one/dist

# same FOLDER FILE...: each FILE of FOLDER is the first release's, byte for byte;
# SHA256SUMS, but for the .buildinfo's line.
same() {
  local folder=$1 file differ=()
  shift
  for file in "$@"; do
    case $file in
      SHA256SUMS) cmp -s <(grep -v '\.buildinfo$' "$published/$file") \
        <(grep -v '\.buildinfo$' "$folder/$file") || differ+=("$file") ;;
      *) cmp -s "$published/$file" "$folder/$file" || differ+=("$file") ;;
    esac
  done
  [ ${#differ[@]} -eq 0 ] && return
  if command -v diffoscope >/dev/null; then
    for file in "${differ[@]}"; do
      diffoscope --text - "$published/$file" "$folder/$file" >&2 || true
    done
  else
    echo "(diffoscope is not installed: no report of how they differ)" >&2
  fi
  fail "$folder differs from $published in: ${differ[*]}"
}

# buildinfo_agrees FOLDER: the checksums of FOLDER's .buildinfo are those of the
# packages in FOLDER.
buildinfo_agrees() {
  local buildinfo sum name
  buildinfo=$(echo "$1"/*.buildinfo)
  [ -f "$buildinfo" ] || fail "no .buildinfo in $1"
  while read -r sum _ name; do
    [ -f "$1/$name" ] || continue
    [ "$(sha256sum <"$1/$name" | cut -d' ' -f1)" = "$sum" ] ||
      fail "$buildinfo gives $name another checksum"
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ //p' "$buildinfo")
}
buildinfo_agrees "$published"
(cd "$published" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match $published"
dsc=$(cd "$published" && echo *.dsc)
orig=$(cd "$published" && echo *.orig.tar.gz)

echo "make dist in $two, from $dsc (umask 077, TZ JST-9, ${as_other:+nobody})"
(cd "$work/second" && umask 077 && "${as_other[@]}" dpkg-source -x "$published/$dsc" "$two") \
  >"$work/two.log" 2>&1 || { cat "$work/two.log" >&2; fail "dpkg-source -x $dsc failed"; }
(cd "$two" && umask 077 && TZ=JST-9 "${as_other[@]}" scripts/dist.sh) >>"$work/two.log" 2>&1 ||
  { tail -n 40 "$work/two.log" >&2; fail "make dist failed in $two"; }
[ "$(files "$published")" = "$(files "$two/dist")" ] ||
  fail "the two releases hold other files:"$'\n'"$(diff <(files "$published") <(files "$two/dist"))"
mapfile -t all < <(files "$published" | grep -v '\.buildinfo$')
same "$two/dist" "${all[@]}"
buildinfo_agrees "$two/dist"

echo "make dist in $alone, from $orig alone"
tar -C "$alone" -xzf "$published/$orig"
alone=$(echo "$alone"/*/)
(cd "$alone" && TZ=Europe/Lisbon scripts/dist.sh) >"$work/alone.log" 2>&1 ||
  { tail -n 40 "$work/alone.log" >&2; fail "make dist failed in $alone"; }
mapfile -t made < <(files "$alone/dist" | grep -v '^SHA256SUMS$')
expect="$(files "$published" | grep -E '\.zip$|\.tar\.gz$')"
[ "$(printf '%s\n' "${made[@]}")" = "$expect" ] ||
  fail "the upstream tarball alone made other files:"$'\n'"$(diff <(echo "$expect") <(printf '%s\n' "${made[@]}"))"
same "$alone/dist" "${made[@]}"

echo "dpkg-buildpackage -us -uc on $dsc, in $rebuild"
dpkg-source -x "$published/$dsc" "$rebuild/source" >"$work/rebuild.log" 2>&1 ||
  { cat "$work/rebuild.log" >&2; fail "dpkg-source -x $dsc failed"; }
(cd "$rebuild/source" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
  dpkg-buildpackage -us -uc -b) >>"$work/rebuild.log" 2>&1 ||
  { tail -n 40 "$work/rebuild.log" >&2; fail "dpkg-buildpackage failed on $dsc"; }
mapfile -t debs < <(files "$rebuild" | grep -E '^[^/]*\.deb$')
[ "$(printf '%s\n' "${debs[@]}")" = "$(files "$published" | grep '\.deb$')" ] ||
  fail "dpkg-buildpackage on $dsc made other packages: ${debs[*]}"
same "$rebuild" "${debs[@]}"
echo "rebuilt from what it publishes, the same bytes: $(files "$published" | wc -l) files"
