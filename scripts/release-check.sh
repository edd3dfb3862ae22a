#!/usr/bin/env bash
# Checks that debian/changelog's newest entry is the release RELEASE writes: the same
# source, a Debian version whose upstream part is the release's version (any Debian
# form: epoch, revision, +bN, ~bpoN, +debNuN, native; a repack's +suffix), and the
# same date, so that dpkg-buildpackage, which stamps the changelog's date, and make
# dist, which stamps the release's, give the same bytes.
# Usage: release-check.sh [TREE]   (this tree by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/source-date-epoch.sh"
tree=${1:-$here/..}
changelog=$tree/debian/changelog

fail() {
  echo "release-check.sh: $*" >&2
  exit 1
}

name=$(palvorin_release "$tree" name)
version=$(palvorin_release "$tree" version)
date=$(palvorin_release "$tree" date)
epoch=$(date -u -d "$date" +%s) || fail "RELEASE's date is no date: $date"
[ -f "$changelog" ] || fail "no debian/changelog in $tree"
source=$(dpkg-parsechangelog -l "$changelog" -SSource)
debian_version=$(dpkg-parsechangelog -l "$changelog" -SVersion)
timestamp=$(dpkg-parsechangelog -l "$changelog" -STimestamp)
upstream=${debian_version#*:}
case $upstream in *-*) upstream=${upstream%-*} ;; esac

[ "$source" = "$name" ] || fail "debian/changelog's newest entry is for $source, RELEASE names $name"
case $upstream+ in
  "$version"+*) ;;
  *) fail "debian/changelog's newest entry, $debian_version, does not package $version, the version RELEASE writes" ;;
esac
[ "$timestamp" = "$epoch" ] ||
  fail "debian/changelog's newest entry is dated $(date -u -d "@$timestamp" +%FT%TZ), RELEASE's date is $date: write the same in both"
echo "debian/changelog's newest entry, $debian_version of $date, is the release RELEASE writes"
