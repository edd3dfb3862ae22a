#!/usr/bin/env bash
# The .deb and the tarball of sfdfix as a user gets them, made as make dist makes
# them: the .deb by dpkg-buildpackage from a copy of the tree, by a user who is not
# root (nobody, when run as root), with the native tests run in its build. The .deb's
# files and control fields, lintian --pedantic on it and on the source package,
# hardening-check on its sfdfix, whose symbols are in the -dbgsym package, its README,
# and its sfdfix, linked dynamically, extracted and run on a real repair; the tarball's
# members (one time, owner 0, fixed modes), its notices, its sfdfix, a static PIE with
# the same hardening, run too with an empty environment; and the tarball's README.txt,
# each of its commands run as written, the install into a prefix whose folders exist
# and must keep their owner, mode and time, and whose link to a folder must stay one.
# Usage: linux-packages-check.sh FOLDER   (PALVORIN_BUILD, PALVORIN_SOURCE, PALVORIN_VERSION)
set -euo pipefail
work=$1
version=$PALVORIN_VERSION
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"
source "$PALVORIN_SOURCE/scripts/source-date-epoch.sh"
palvorin_reproducible "$PALVORIN_SOURCE"

rm -rf "$work"
arch=$(dpkg --print-architecture)
mapfile -t packages < <(make_debian "$PALVORIN_SOURCE" "$work/debian"; make_packages "$work/packages" tarball)
deb=$work/debian/sfdfix_${version}-1_${arch}.deb
dbgsym=$work/debian/sfdfix-dbgsym_${version}-1_${arch}.deb
tarball=$work/packages/sfdfix-${version}-linux-$(uname -m).tar.gz
expect_equal "the packages" "$(printf '%s\n' "${packages[@]##*/}" | sort)" \
  "$(printf '%s\n' "palvorin_$version-1.debian.tar.xz" "palvorin_$version-1.dsc" \
    "palvorin_$version.orig.tar.gz" "${dbgsym##*/}" "${deb##*/}" "${tarball##*/}" \
    "palvorin_$version-1_$arch.buildinfo" | sort)"
# README.md's list of what make dist writes names these packages and the zip, as made.
expect_equal "the files README.md lists in dist/" \
  "$(sed -n 's|^dist/\([^ ]*\) .*|\1|p' "$PALVORIN_SOURCE/README.md" | sort)" \
  "$(printf '%s\n' "${packages[@]##*/}" "palvorin-$version-win32.zip" SHA256SUMS | sort)"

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
# static program (a static PIE too, whose dynamic section serves only to relocate
# itself) has no interpreter and needs no library, so it asks the host for no library
# and no symbol version (GLIBC_2.34, GLIBCXX_3.4.30 ...).
linked_as() {
  local described headers
  described=$(file -b "$1")
  headers=$(readelf -l -d "$1" 2>/dev/null)
  if [[ $described == *'static'*' linked'* && $headers != *INTERP* &&
    $headers != *'(NEEDED)'* && $headers != *'(VERNEED)'* ]]; then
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
root/root ./usr/share/bash-completion/completions/sfdfix
root/root ./usr/share/doc/sfdfix/README
root/root ./usr/share/doc/sfdfix/changelog.Debian.gz
root/root ./usr/share/doc/sfdfix/copyright
root/root ./usr/share/lintian/overrides/sfdfix
root/root ./usr/share/man/man1/sfdfix.1.gz"
for field in Package:sfdfix Version:"$version-1" Architecture:"$arch" Section:video \
  Priority:optional Source:palvorin; do
  expect_equal "the .deb's ${field%%:*}" "$(dpkg-deb -f "$deb" "${field%%:*}")" "${field#*:}"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' || fail "the .deb does not depend on libc6"
# The project's own address, not one of the domains kept for examples.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^The\ Palvorin\ developers\ \<[^@\ ]+@[^@\ ]+\>$ ]] ||
  fail "the .deb's maintainer is $maintainer"
if [[ ${maintainer,,} =~ @(.+\.)?example(\.(com|net|org))?\>$ ]]; then
  fail "the .deb's maintainer has an example address: $maintainer"
fi
expect_equal "the .deb's maintainer, as the changelog's release names it" "$maintainer" \
  "$(dpkg-parsechangelog -l "$PALVORIN_SOURCE/debian/changelog" -SMaintainer)"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "the .deb has no long description"
# lintian, pedantic, on the source package and both binary ones: nothing but what a
# project with no public home cannot give (a home page, the repository and bug tracker
# in debian/upstream/metadata, a Debian bug that asks for the package); debian/watch
# and debian/upstream/metadata are there, as far as they can be filled. The overrides
# are the program's own texts.
# (By a name relative to its folder: lintian mangles a path beyond ASCII.)
(cd "$work/debian" && lintian -I --pedantic --display-experimental ./*.changes) >"$work/lintian.txt" 2>&1 || true
grep -E '^[EWIPX]: ' "$work/lintian.txt" >&2 || true
without_home='(no-homepage-field|upstream-metadata-missing-bug-tracking|upstream-metadata-missing-repository|initial-upload-closes-no-bugs)'
unexpected=$(grep -vE "^[A-Z]: [^ ]+( source)?: $without_home( |$)|^N: |root privileges" "$work/lintian.txt" || true)
[ -z "$unexpected" ] || fail "lintian --pedantic finds:"$'\n'"$unexpected"

extracted=$work/deb
dpkg-deb -x "$deb" "$extracted"

# The package's own test (debian/tests), as autopkgtest runs it on the .deb: in a clean
# chroot of Debian 12 where root can make one (debootstrap's minbase from Debian's
# mirror, made once for the build tree and unpacked afresh for each run), else run on
# the .deb's files on this host; it says which.
suite=bookworm
testbed_tarball=$PALVORIN_BUILD/autopkgtest/$suite-$arch.tar
make_testbed() {
  [ "$(id -u)" = 0 ] || { echo "not root, who alone can make a chroot"; return 1; }
  mkdir -p "${testbed_tarball%/*}"
  (
    flock 9
    [ -f "$testbed_tarball" ] && exit 0
    rm -rf "$testbed_tarball.root"
    debootstrap --variant=minbase --arch="$arch" "$suite" "$testbed_tarball.root" \
      http://deb.debian.org/debian >"$testbed_tarball.log" 2>&1 ||
      { echo "debootstrap failed: $(tail -n 1 "$testbed_tarball.log")"; exit 1; }
    tar -C "$testbed_tarball.root" -cf "$testbed_tarball.new" . &&
      mv "$testbed_tarball.new" "$testbed_tarball" && rm -rf "$testbed_tarball.root"
  ) 9>"$testbed_tarball.lock"
}
if why=$(make_testbed); then
  testbed=$work/testbed
  mkdir "$testbed"
  tar -C "$testbed" -xf "$testbed_tarball"
  autopkgtest "$deb" "$work/debian/palvorin_$version-1.dsc" -- chroot "$testbed" \
    >"$work/autopkgtest.log" 2>&1 ||
    fail "autopkgtest in a clean $suite chroot:"$'\n'"$(tail -n 30 "$work/autopkgtest.log")"
  grep -qE '^repair +PASS' "$work/autopkgtest.log" || fail "autopkgtest ran no test repair"
  echo "autopkgtest: debian/tests passed in a clean $suite chroot"
else
  (export PATH=$extracted/usr/bin:$PATH AUTOPKGTEST_TMP=$work/autopkgtest-tmp &&
    mkdir -p "$AUTOPKGTEST_TMP" && "$PALVORIN_SOURCE/debian/tests/repair") >"$work/autopkgtest.log" 2>&1 ||
    fail "debian/tests/repair on the .deb's files:"$'\n'"$(cat "$work/autopkgtest.log")"
  echo "autopkgtest: no clean chroot ($why); debian/tests/repair passed on the .deb's files here"
fi
expect_equal "the .deb's sfdfix" "$(linked_as "$extracted/usr/bin/sfdfix")" dynamic
# Hardened as Debian builds (control-flow protection aside: Debian 12's flags do not
# give it), and stripped, with its symbols in the -dbgsym package under its build ID.
hardening-check --nocfprotection "$extracted/usr/bin/sfdfix" >"$work/hardening.txt" ||
  fail "hardening-check on the .deb's sfdfix:"$'\n'"$(cat "$work/hardening.txt")"
if readelf -S "$extracted/usr/bin/sfdfix" | grep -qE ' \.(debug_|symtab)'; then
  fail "the .deb's sfdfix is not stripped"
fi
build_id=$(readelf -n "$extracted/usr/bin/sfdfix" | sed -n 's/.*Build ID: //p')
[ -n "$build_id" ] || fail "the .deb's sfdfix has no build ID"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
symbols=$work/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
[ -f "$symbols" ] || fail "the -dbgsym package has no $symbols"
readelf -S "$symbols" | grep -q ' \.debug_info' || fail "$symbols holds no debug information"
repair_with "$extracted/usr/bin/sfdfix"
# Its README is its own: no bin/ to run from and no LICENSE file, but the copyright.
readme=$extracted/usr/share/doc/sfdfix/README
head -1 "$readme" | grep -qxF "sfdfix $version" || fail "the .deb's README does not name $version"
grep -qF /usr/share/doc/sfdfix/copyright "$readme" || fail "the .deb's README names no copyright"
if grep -nE 'bin/sfdfix|LICENSE|\btar\b' "$readme"; then
  fail "the .deb's README speaks of the tarball"
fi
# The man page, as man shows it, names this version.
MANWIDTH=80 man -l "$extracted/usr/share/man/man1/sfdfix.1.gz" 2>/dev/null >"$work/deb-manual.txt"
grep -q "sfdfix $version" "$work/deb-manual.txt" || fail "the man page does not name version $version"
grep -q "Unicode-DFS-2016" "$work/deb-manual.txt" || fail "the man page does not name Unicode's licence"
zcat "$extracted/usr/share/doc/sfdfix/changelog.Debian.gz" | head -1 |
  grep -qF "palvorin ($version-1)" || fail "the Debian changelog is not for $version-1"
copyright=$extracted/usr/share/doc/sfdfix/copyright
grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no licence"
for library in libc6 libstdc++6 libgcc-s1 'GCC Runtime Library Exception' \
  'Unicode-DFS-2016' 'Copyright (c) 1991-2022 Unicode, Inc.'; do
  tr '\n' ' ' <"$copyright" | tr -s ' ' | grep -qF "$library" ||
    fail "the copyright file does not name $library, which sfdfix links"
done

# The tarball: one folder with its README.txt at the top, sfdfix, its man page, the
# licence and the notices of the libraries linked in; every member with the commit's
# time, owned by 0:0, folders 0755, files 0644, the program 0755, in name order.
top=sfdfix-$version-linux-$(uname -m)
expect_equal "the tarball's files" "$(tar -tzf "$tarball" | grep -v '/$' | sort)" \
  "$top/README.txt
$top/bin/sfdfix
$top/share/bash-completion/completions/sfdfix
$top/share/doc/sfdfix/LICENSE
$top/share/doc/sfdfix/NOTICES
$top/share/man/man1/sfdfix.1.gz"
expect_equal "the tarball's order" "$(tar -tzf "$tarball")" "$(tar -tzf "$tarball" | LC_ALL=C sort)"
time=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')
while read -r mode owner size day clock name; do
  expected_mode=-rw-r--r--
  case $name in */) expected_mode=drwxr-xr-x ;; */bin/sfdfix) expected_mode=-rwxr-xr-x ;; esac
  expect_equal "the tarball's $name" "$mode $owner $day $clock" "$expected_mode 0/0 $time"
done < <(TZ=UTC tar --numeric-owner -tvzf "$tarball")
mkdir -p "$work/tarball"
tar -C "$work/tarball" -xzf "$tarball"
unpacked=$work/tarball/$top
expect_equal "the tarball's sfdfix" "$(linked_as "$unpacked/bin/sfdfix")" static
repair_with env -i "$unpacked/bin/sfdfix"
# The notices name the C library linked in, where its source is, and its licence;
# the licences of its parts linked in, with their notices (the resolver's inet_addr.o
# carries three: the University of California's, DEC's and ISC's); and Unicode's, of
# the case table.
notices=$unpacked/share/doc/sfdfix/NOTICES
glibc=$(dpkg-query -W -f='${Version}' libc6-dev)
for text in "The GNU C Library (glibc) $glibc" "apt-get source" "glibc=$glibc" \
  "GNU LESSER GENERAL PUBLIC LICENSE" "Version 2.1, February 1999" "GCC Runtime Library Exception" \
  "Unicode-DFS-2016" "Copyright (c) 1991-2022 Unicode, Inc." "CaseFolding-" \
  "- BSD-3-Clause, the University of California's" "Regents of the University of California" \
  "- the Digital Equipment Corporation licence" "Portions Copyright (C) 1993 by Digital Equipment" \
  "- ISC, the Internet Software Consortium's" "Portions Copyright (c) 1996-1999 by Internet Software"; do
  tr '\n' ' ' <"$notices" | tr -s ' ' | grep -qF -e "$text" || fail "the tarball's NOTICES lacks '$text'"
done
for licence in "the University of California's" "the Digital Equipment Corporation licence" \
  "the Internet Software Consortium's"; do
  sed -n "/^- .*$licence/,/^\$/p" "$notices" | grep -qw 'inet_addr\.o' ||
    fail "the tarball's NOTICES does not name inet_addr.o under $licence"
done

# The static sfdfix, hardened as the .deb's: a static PIE, with RELRO and BIND_NOW.
# hardening-check judges the stack protector and FORTIFY by the functions a program
# imports, and a static program imports none (they are linked in); nor does it take a
# static PIE, which has no PHDR header, for a program. So it is run on the build's
# dynamic sfdfix, linked from the very objects of the static one (sfdfix_objects and
# palvorin_core), and its report on the static one is shown.
described=$(file -b "$unpacked/bin/sfdfix")
[[ $described == *'static-pie linked'* ]] || fail "the tarball's sfdfix is no static PIE: $described"
readelf -lW "$unpacked/bin/sfdfix" | grep -q GNU_RELRO || fail "the tarball's sfdfix has no RELRO"
readelf -dW "$unpacked/bin/sfdfix" | grep -qE 'FLAGS.*\bNOW\b|BIND_NOW' ||
  fail "the tarball's sfdfix is not bound now"
hardening-check --nocfprotection "$PALVORIN_BUILD/src/sfdfix/sfdfix" >"$work/hardening-objects.txt" ||
  fail "hardening-check on the build's dynamic sfdfix:"$'\n'"$(cat "$work/hardening-objects.txt")"
echo "hardening-check on the tarball's static sfdfix, which it cannot judge:"
hardening-check --nocfprotection "$unpacked/bin/sfdfix" || true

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
# Its bash completion, read as the README says, registers for sfdfix.
completion=$(readme_command 'source ')
[ "$(cd "$movies" && HOME=$work/tarball bash --norc --noprofile -c "$completion && complete -p sfdfix")" = \
  "complete -F _sfdfix sfdfix" ] || fail "the README's source line gives no completion of sfdfix"
# The install, into a folder of our own in place of /usr/local, whose folders exist
# with an owner, a mode and an old time of their own, which the install must leave
# them (run as root, the owner is another user's), and whose share is a link to a
# folder, which must stay one: the program, its man page, the licence and the
# notices, and no README.txt. A folder that gets a new entry takes the time of that,
# as the kernel sets it; no folder gets the release's.
prefix=$work/usr-local
folders=(. bin real-share real-share/man real-share/man/man1 real-share/doc)
for folder in "${folders[@]}"; do mkdir -p "$prefix/$folder"; done
ln -s real-share "$prefix/share"
owner=$(id -u):$(id -g)
[ "$(id -u)" = 0 ] && owner=4321:4321
(cd "$prefix" && chown -h "$owner" "${folders[@]}" share && chmod 2770 "${folders[@]}" &&
  touch -h -d '2020-01-01 00:00 UTC' "${folders[@]}" share)
old_time=$(date -d '2020-01-01 00:00 UTC' +%s)
# Each folder's name, owner and mode, and its time: the old one, or "new" where the
# install added an entry to it (bin, man1, doc, and share for the bash completion's
# folder), which must be later than the old one
# and not the release's.
folder_state() {
  local name owner_mode time
  for name in "${folders[@]}" share; do
    owner_mode=$(stat -c '%u:%g %a %F' "$prefix/$name")
    time=$(stat -c %Y "$prefix/$name")
    if [ "$time" != "$old_time" ]; then
      [ "$time" != "$SOURCE_DATE_EPOCH" ] || fail "the install set $name's time to the release's"
      [ "$time" -gt "$old_time" ] || fail "the install set $name's time back"
      time=new
    fi
    echo "$name $owner_mode $time"
  done
}
before=$(folder_state)
install=${install#sudo }
(cd "$(dirname "$tarball")" && eval "${install/ \/usr\/local / \"\$prefix\" }") ||
  fail "the README's install failed"
expect_equal "the folders after the README's install" "$(folder_state)" \
  "$(sed -E 's#^((bin|real-share|real-share/man/man1|real-share/doc) .*) [0-9]+$#\1 new#' <<<"$before")"
expect_equal "the files the README installs" "$(cd "$prefix" && find . -type f | sort)" \
  "./bin/sfdfix
./real-share/bash-completion/completions/sfdfix
./real-share/doc/sfdfix/LICENSE
./real-share/doc/sfdfix/NOTICES
./real-share/man/man1/sfdfix.1.gz"
MANWIDTH=80 man -M "$prefix/share/man" sfdfix >"$work/installed-manual.txt"
grep -q "sfdfix $version" "$work/installed-manual.txt" || fail "man does not find the installed man page"
echo "packages checked: $deb $tarball"
