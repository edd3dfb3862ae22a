#!/usr/bin/env bash
# The tarball's sfdfix alone in an empty root (chroot), with an empty environment:
# nothing of the host's C library, locale files or character tables can be found
# there, so the batch's ignoring of case must come from the program itself. A table
# of originals and downsampled movies whose names differ in case only, in several
# scripts, and one that simple case folding keeps apart ("ß" is not "SS").
# Needs root, or a user namespace in which to be root.
# Usage: static-sfdfix-check.sh FOLDER   (PALVORIN_BUILD, PALVORIN_VERSION)
set -euo pipefail
work=$1
version=$PALVORIN_VERSION
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"

chroot_program=$(PATH=$PATH:/usr/sbin:/sbin command -v chroot) || {
  echo "skipped: no chroot here"
  exit 77
}
if [ "$(id -u)" -eq 0 ]; then
  enter=("$chroot_program")
elif unshare --user --map-root-user true 2>/dev/null; then
  enter=("$(command -v unshare)" --user --map-root-user "$chroot_program")
else
  echo "skipped: neither root nor a user namespace to chroot in"
  exit 77
fi

rm -rf "$work"
tarball=$(make_packages "$work/packages" tarball)
mkdir -p "$work/tarball"
tar -C "$work/tarball" -xzf "$tarball"
root=$work/root
mkdir -p "$root/originals" "$root/downsampled" "$root/targets"
cp "$work/tarball/sfdfix-$version-linux-$(uname -m)/bin/sfdfix" "$root/sfdfix"

# original name | downsampled name: Latin-1, Latin Extended-A (its letters pair up
# every other code point), Greek with a final sigma, Cyrillic, Cherokee (whose small
# letters fold to the capitals) and Deseret (beyond the first plane).
pairs=(
  "CAFÉ.sfd|café.sfd"
  "ŁÓDŹ.sfd|łódź.sfd"
  "ΣΊΣΥΦΟΣ.sfd|σίσυφος.sfd"
  "ФИЛЬМ.sfd|фильм.sfd"
  "ᏣᎳᎩ.sfd|ꮳꮃꭹ.sfd"
  "𐐆𐐝.sfd|𐐮𐑅.sfd"
)
expected=()
for pair in "${pairs[@]}"; do
  original=${pair%%|*} downsampled=${pair#*|}
  make_movie "$work/movie"
  mv "$work/movie/original.sfd" "$root/originals/$original"
  mv "$work/movie/downsampled.sfd" "$root/downsampled/$downsampled"
  mv "$work/movie/expected.sfd" "$work/expected-$downsampled"
  expected+=("$downsampled: fixed")
done
make_movie "$work/movie"
mv "$work/movie/original.sfd" "$root/originals/STRASSE.sfd"
mv "$work/movie/downsampled.sfd" "$root/downsampled/straße.sfd"
expected+=("straße.sfd: skipped: no original named straße.sfd")
mapfile -t expected < <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
expected+=("${#pairs[@]} fixed, 0 rejected, 0 failed, 1 skipped")

status=0
env -i "${enter[@]}" "$root" /sfdfix --batch /originals /downsampled /targets \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
expect_equal "the batch's lines" "$(cat "$work/out.txt")" "$(printf '%s\n' "${expected[@]}")"
expect_equal "the batch's status" "$status" 3
[ ! -s "$work/err.txt" ] || fail "the batch wrote to standard error: $(cat "$work/err.txt")"
for pair in "${pairs[@]}"; do
  downsampled=${pair#*|}
  cmp -s "$root/targets/$downsampled" "$work/expected-$downsampled" ||
    fail "targets/$downsampled has the wrong bytes"
done
[ ! -e "$root/targets/straße.sfd" ] || fail "the skipped movie was written"
echo "the static sfdfix matched ${#pairs[@]} movies by case alone in an empty root"
