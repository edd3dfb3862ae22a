#!/usr/bin/env bash
# Every form a Debian version of this release takes, as the newest entry of
# debian/changelog in a copy of the tree: the copy configures, and its programs keep
# the upstream version; the release check takes the entries dated as the release and
# refuses the others, and an entry for another upstream version fails at configure.
# Usage: version-forms-check.sh SOURCE_TREE FOLDER
set -euo pipefail
source_tree=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"
source "$source_tree/scripts/source-date-epoch.sh"
version=$(palvorin_release "$source_tree" version)
release_date=$(date -u -R -d "$(palvorin_release "$source_tree" date)")
later_date="Mon, 05 Jul 2027 12:00:00 +0000"

rm -rf "$work"
mkdir -p "$work"
maintainer=$(dpkg-parsechangelog -l "$source_tree/debian/changelog" -SMaintainer)
# Debian version | its date | configures | release-check.sh takes it
cases="1:$version-1|$release_date|yes|yes
$version-1.1|$release_date|yes|yes
$version-1+b1|$later_date|yes|no
$version-1~bpo12+1|$later_date|yes|no
$version-1+deb12u1|$release_date|yes|yes
$version|$release_date|yes|yes
$version+dfsg-2|$release_date|yes|yes
$version.1-1|$release_date|no|no
9$version-1|$release_date|no|no"
n=0
while IFS='|' read -r debian_version date configures checked; do
  n=$((n + 1))
  copy=$work/$n/tree
  mkdir -p "$copy"
  tar -C "$source_tree" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
    tar -C "$copy" -xf -
  {
    printf 'palvorin (%s) unstable; urgency=medium\n\n  * Another upload.\n\n -- %s  %s\n\n' \
      "$debian_version" "$maintainer" "$date"
    cat "$source_tree/debian/changelog"
  } >"$copy/debian/changelog"
  expect_equal "the copy's version" "$(dpkg-parsechangelog -l "$copy/debian/changelog" -SVersion)" \
    "$debian_version"
  if cmake -S "$copy" -B "$work/$n/build" -DPALVORIN_TESTS=OFF >"$work/$n/configure.log" 2>&1; then
    [ "$configures" = yes ] || fail "$debian_version configured, for the release $version"
    grep -qF "#define PALVORIN_VERSION \"$version\"" "$work/$n/build/version/Version.h" ||
      fail "$debian_version: the programs do not keep $version: $(grep VERSION "$work/$n/build/version/Version.h")"
    grep -q "^\.TH SFDFIX 1 \"[A-Z][a-z]* [0-9]*\" \"sfdfix $version\"" "$work/$n/build/packaging/sfdfix.1" ||
      fail "$debian_version: the man page does not name $version"
  else
    [ "$configures" = no ] || { cat "$work/$n/configure.log" >&2; fail "$debian_version did not configure"; }
    grep -qF "does not package $version" "$work/$n/configure.log" ||
      { cat "$work/$n/configure.log" >&2; fail "$debian_version: configure failed for another reason"; }
  fi
  if "$source_tree/scripts/release-check.sh" "$copy" >"$work/$n/check.log" 2>&1; then
    [ "$checked" = yes ] || fail "release-check.sh took $debian_version of $date"
  else
    [ "$checked" = no ] || { cat "$work/$n/check.log" >&2; fail "release-check.sh refused $debian_version"; }
  fi
done <<<"$cases"
echo "$n Debian versions: the programs kept $version wherever the entry packages it"
