#!/usr/bin/env bash
# The .deb and the tarball of sfdfix as a user gets them, made by cpack from this
# build: the .deb's files and control fields, lintian with no error, its README, and
# its sfdfix, linked dynamically, extracted and run on a real repair; the tarball's
# files, and its sfdfix, linked statically, run too with an empty environment; and
# the tarball's README.txt, each of its commands run as written.
# Usage: linux-packages-check.sh FOLDER   (PALVORIN_BUILD, PALVORIN_VERSION)
set -euo pipefail
work=$1
version=$PALVORIN_VERSION
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"

rm -rf "$work"
mapfile -t packages < <(make_packages "$work/packages" DEB TGZ)
arch=$(dpkg --print-architecture)
deb=$work/packages/sfdfix_${version}-1_${arch}.deb
tarball=$work/packages/sfdfix-${version}-linux-$(uname -m).tar.gz
expect_equal "the packages" "$(printf '%s\n' "${packages[@]}")" "$(printf '%s\n' "$tarball" "$deb" | sort)"

# repair_with [env -i] SFDFIX: one repair by that program (in that environment), in a
# fresh folder of fixtures.
repair_with() {
  local movies program=${*: -1}
  movies=$(mktemp -d "$work/movies.XXXX")
  make_movie "$movies"
  (cd "$movies" && "$@" original.sfd downsampled.sfd fixed.sfd >out.txt 2>err.txt) ||
    fail "$program ended with status $?: $(cat "$movies/err.txt")"
  expect_repaired "$movies"
  expect_equal "$program --version" "$("$@" --version)" "sfdfix $version"
}

# linked_as PROGRAM: "static" or "dynamic", as file(1) and the ELF headers tell. A
# static program has neither an interpreter nor a dynamic section, so it asks the
# host for no library and no symbol version (GLIBC_2.34, GLIBCXX_3.4.30 ...).
linked_as() {
  local described headers
  described=$(file -b "$1")
  headers=$(readelf -l -d "$1")
  if [[ $described == *'statically linked'* && $headers != *INTERP* &&
    $headers == *'There is no dynamic section'* ]]; then
    echo static
  elif [[ $described == *'dynamically linked'* ]]; then
    echo dynamic
  else
    echo "neither: $described"
  fi
}

# The .deb: its files, owned by root, and its control fields.
expect_equal "the .deb's files" "$(dpkg-deb -c "$deb" | awk '{print $2, $6}' | grep -v '/$')" \
  "root/root ./usr/bin/sfdfix
root/root ./usr/share/doc/sfdfix/README
root/root ./usr/share/doc/sfdfix/changelog.Debian.gz
root/root ./usr/share/doc/sfdfix/copyright
root/root ./usr/share/man/man1/sfdfix.1.gz"
for field in Package:sfdfix Version:"$version-1" Architecture:"$arch" Section:video \
  Priority:optional; do
  expect_equal "the .deb's ${field%%:*}" "$(dpkg-deb -f "$deb" "${field%%:*}")" "${field#*:}"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' || fail "the .deb does not depend on libc6"
dpkg-deb -f "$deb" Maintainer | grep -qE '^The Palvorin developers <[^@ ]+@[^@ ]+>$' ||
  fail "the .deb's maintainer is $(dpkg-deb -f "$deb" Maintainer)"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "the .deb has no long description"
# Lintian's errors fail the check; its warnings are shown.
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v 'root privileges' "$work/lintian.txt" >&2 || true
[ "$lintian_status" = 0 ] || fail "lintian finds errors in $deb"

extracted=$work/deb
dpkg-deb -x "$deb" "$extracted"
expect_equal "the .deb's sfdfix" "$(linked_as "$extracted/usr/bin/sfdfix")" dynamic
repair_with "$extracted/usr/bin/sfdfix"
# Its README is its own: no bin/ to run from and no LICENSE file, but the copyright.
readme=$extracted/usr/share/doc/sfdfix/README
head -1 "$readme" | grep -qxF "sfdfix $version" || fail "the .deb's README does not name $version"
grep -qF /usr/share/doc/sfdfix/copyright "$readme" || fail "the .deb's README names no copyright"
if grep -nE 'bin/sfdfix|LICENSE|\btar\b' "$readme"; then
  fail "the .deb's README speaks of the tarball"
fi
# The man page, as man shows it, names this version.
MANWIDTH=80 man -l "$extracted/usr/share/man/man1/sfdfix.1.gz" 2>/dev/null |
  grep -q "sfdfix $version" || fail "the man page does not name version $version"
zcat "$extracted/usr/share/doc/sfdfix/changelog.Debian.gz" | head -1 |
  grep -qF "sfdfix ($version-1)" || fail "the Debian changelog is not for $version-1"
grep -q '^License: Expat$' "$extracted/usr/share/doc/sfdfix/copyright" ||
  fail "the copyright file names no licence"

# The tarball: one folder with its README.txt at the top, sfdfix, its man page and the
# licence.
top=sfdfix-$version-linux-$(uname -m)
expect_equal "the tarball's files" "$(tar -tzf "$tarball" | grep -v '/$' | sort)" \
  "$top/README.txt
$top/bin/sfdfix
$top/share/doc/sfdfix/LICENSE
$top/share/man/man1/sfdfix.1.gz"
mkdir -p "$work/tarball"
tar -C "$work/tarball" -xzf "$tarball"
unpacked=$work/tarball/$top
expect_equal "the tarball's sfdfix" "$(linked_as "$unpacked/bin/sfdfix")" static
repair_with env -i "$unpacked/bin/sfdfix"

# Its README.txt's commands as written, each where the README says to type it.
readme=$unpacked/README.txt
head -1 "$readme" | grep -qxF "sfdfix $version" || fail "the tarball's README does not name $version"
# readme_command START: the README's indented command that starts so, with its "\"
# continuation lines joined.
readme_command() {
  local command
  command=$(sed -n "\\|^  $1|{:join; /\\\\\$/{N; b join}; s/\\\\\n *//g; s/^  //p}" "$readme")
  [ -n "$command" ] || fail "the tarball's README has no command that starts with '$1'"
  echo "$command"
}
# In the unpacked folder: the help, and the man page read in place.
help=$(readme_command 'bin/sfdfix --help')
manual=$(readme_command 'man ')
repair=$(readme_command '~/')
install=$(readme_command 'sudo tar ')
(cd "$unpacked" && eval "$help") >"$work/help.txt" ||
  fail "the README's bin/sfdfix --help failed"
grep -q '^Usage: sfdfix ' "$work/help.txt" || fail "the README's bin/sfdfix --help shows no usage"
(cd "$unpacked" && export MANWIDTH=80 && eval "$manual") >"$work/manual.txt" ||
  fail "the README's man command failed"
grep -q "sfdfix $version" "$work/manual.txt" || fail "the README's man command shows no man page"
# From a folder of movies, with the tarball unpacked in the home folder.
movies=$work/readme-movies
make_movie "$movies"
cp "$movies/original.sfd" "$movies/Movie.sfd"
cp "$movies/downsampled.sfd" "$movies/Movie small.sfd"
(cd "$movies" && export HOME=$work/tarball && eval "$repair") >/dev/null ||
  fail "the README's repair from a folder of movies failed"
cmp -s "$movies/Movie fixed.sfd" "$movies/expected.sfd" || fail "the README's repair wrote other bytes"
# The install, into a folder of our own in place of /usr/local: the program, its man
# page and the licence, and no README.txt.
prefix=$work/usr-local
mkdir -p "$prefix"
install=${install#sudo }
(cd "$(dirname "$tarball")" && eval "${install/ \/usr\/local / \"\$prefix\" }") ||
  fail "the README's install failed"
expect_equal "the files the README installs" "$(cd "$prefix" && find . -type f | sort)" \
  "./bin/sfdfix
./share/doc/sfdfix/LICENSE
./share/man/man1/sfdfix.1.gz"
MANWIDTH=80 man -M "$prefix/share/man" sfdfix >"$work/installed-manual.txt"
grep -q "sfdfix $version" "$work/installed-manual.txt" || fail "man does not find the installed man page"
echo "packages checked: $deb $tarball"
