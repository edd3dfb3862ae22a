#!/usr/bin/env bash
# The release is written once, in RELEASE, which debian/changelog's newest entry
# repeats: a git checkout of the tree with another version on another date there (and
# a new entry in the changelog), built for Linux and for Windows and packed, must carry
# the new version in every place (and the man page and every member the new date),
# and the old version in none.
# Usage: version-check.sh SOURCE_TREE FOLDER
set -euo pipefail
source_tree=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"
new=7.3
new_date="Mon, 05 Jul 2027 12:00:00 +0000"
jobs=4
source "$source_tree/scripts/source-date-epoch.sh"
old=$(palvorin_release "$source_tree" version)

# The copy is built by another user when this one is root: it must reach it, whatever
# the umask the check was started with.
umask 022
rm -rf "$work"
copy=$work/tree
mkdir -p "$copy"
tar -C "$source_tree" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$copy" -xf -
sed -i -e "s/^version=.*/version=$new/" -e "s/^date=.*/date=2027-07-05T12:00:00Z/" "$copy/RELEASE"
maintainer=$(dpkg-parsechangelog -l "$copy/debian/changelog" -SMaintainer)
{
  printf 'palvorin (%s-1) unstable; urgency=medium\n\n  * Palvorin %s.\n\n -- %s  %s\n\n' \
    "$new" "$new" "$maintainer" "$new_date"
  cat "$source_tree/debian/changelog"
} >"$copy/debian/changelog"
expect_equal "the copy's version" "$(dpkg-parsechangelog -l "$copy/debian/changelog" -SVersion)" "$new-1"
"$copy/scripts/release-check.sh" "$copy" >/dev/null
# A checkout of its own, which the Debian source package is made from as make dist
# makes it; the time of every file is RELEASE's, whatever the commit's.
git -C "$copy" init -q
git -C "$copy" add -A
GIT_AUTHOR_DATE="@86400 +0000" GIT_COMMITTER_DATE="@86400 +0000" git -C "$copy" -c user.name=test -c user.email=test@invalid \
  commit -qm "Palvorin $new"
PALVORIN_SOURCE=$copy
unset SOURCE_DATE_EPOCH

build() { # folder, targets, configure options...
  local folder=$1 targets=$2
  shift 2
  cmake -S "$copy" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DPALVORIN_TESTS=OFF "$@" \
    >"$folder.log" 2>&1 || { cat "$folder.log" >&2; fail "configure failed"; }
  # shellcheck disable=SC2086
  cmake --build "$folder" -j "$jobs" --target $targets >>"$folder.log" 2>&1 ||
    { cat "$folder.log" >&2; fail "build failed"; }
}

# Linux: sfdfix --version, the package names, the .deb's version, its changelog and the
# man page; both programs, the .deb's dynamic one and the tarball's static one.
native=$work/native
build "$native" "sfdfix sfdfix_static sfdfix_docs" -DPALVORIN_STATIC_SFDFIX=ON
expect_equal "sfdfix --version" "$("$native/src/sfdfix/sfdfix" --version)" "sfdfix $new"
PALVORIN_BUILD=$native
mapfile -t packages < <(make_packages "$work/linux-packages" tarball; make_debian "$copy" "$work/debian")
deb=$work/debian/sfdfix_$new-1_$(dpkg --print-architecture).deb
expect_equal "the Linux packages" "$(printf '%s\n' "${packages[@]##*/}" | grep -E '\.(deb|tar\.gz)$' | sort)" \
  "palvorin_$new.orig.tar.gz
sfdfix-$new-linux-$(uname -m).tar.gz
sfdfix-dbgsym_$new-1_$(dpkg --print-architecture).deb
sfdfix_$new-1_$(dpkg --print-architecture).deb"
expect_equal "the .deb's version" "$(dpkg-deb -f "$deb" Version)" "$new-1"
dpkg-deb -x "$deb" "$work/deb"
zcat "$work/deb/usr/share/man/man1/sfdfix.1.gz" | grep -q "^\.TH SFDFIX 1 \"July 2027\" \"sfdfix $new\"" ||
  fail "the man page does not name $new of July 2027: $(zcat "$work/deb/usr/share/man/man1/sfdfix.1.gz" | head -1)"
zcat "$work/deb/usr/share/doc/sfdfix/changelog.Debian.gz" | head -1 | grep -qF "palvorin ($new-1)" ||
  fail "the .deb's changelog does not start with $new-1"
mkdir -p "$work/tarball"
tar -C "$work/tarball" -xzf "$work/linux-packages/sfdfix-$new-linux-$(uname -m).tar.gz"
expect_equal "the tarball's sfdfix --version" \
  "$("$work/tarball/sfdfix-$new-linux-$(uname -m)/bin/sfdfix" --version)" "sfdfix $new"
# Every member of the tarball carries the new release's date.
# (The listing is read whole: grep -q ending first would leave tar's SIGPIPE as the
# pipeline's status, and the check would never fail.)
members=$(TZ=UTC tar -tvzf "$work/linux-packages/sfdfix-$new-linux-$(uname -m).tar.gz")
grep -v ' 2027-07-05 12:00 ' <<<"$members" &&
  fail "the tarball's members do not all carry the release's date, 2027-07-05 12:00"

# Windows: the zip's name, its README.txt and the exe's version resource as windres
# reads it back from the exe.
windows=$work/windows
build "$windows" "Palvorin sfdfix" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-i686.cmake"
PALVORIN_BUILD=$windows
zip=$(make_packages "$work/windows-packages" zip)
expect_equal "the zip's name" "${zip##*/}" "palvorin-$new-win32.zip"
unzip -q "$zip" -d "$work/zip"
head -1 "$work/zip/README.txt" | grep -qF "Palvorin v.$new - " || fail "README.txt does not name $new"
# Its title is underlined to its full length.
title=$(sed -n 1p "$work/zip/README.txt" | tr -d '\r')
underline=$(sed -n 2p "$work/zip/README.txt" | tr -d '\r')
expect_equal "README.txt's underline" "$underline" "$(printf '%*s' "${#title}" '' | tr ' ' '=')"
resources=$(i686-w64-mingw32-windres -i "$work/zip/Palvorin.exe" -O rc | tr -d '\r')
for line in "FILEVERSION 7, 3, 0, 0" "PRODUCTVERSION 7, 3, 0, 0" \
  "VALUE \"FileVersion\", \"$new.0.0\"" "VALUE \"ProductVersion\", \"$new\""; do
  grep -qF "$line" <<<"$resources" || fail "the version resource lacks $line:"$'\n'"$resources"
done
# The manifest, which Windows reads as it stands in the exe.
grep -qaF "name=\"Palvorin\" version=\"$new.0.0\"" "$work/zip/Palvorin.exe" ||
  fail "Palvorin.exe's manifest does not carry $new.0.0"
# sfdfix.exe's --version text, as it stands in the program.
grep -qaF "sfdfix $new" "$work/zip/sfdfix.exe" || fail "sfdfix.exe does not carry $new"
# The window's texts as they stand in Palvorin.exe: the About box's note, which starts
# with the application title that the task-bar button shows (the title alone is short
# enough for the compiler to build from the code, not from stored text), and the
# window's caption.
pcre() { printf '%s' "$1" | sed 's/[.]/\\./g'; }
exe=$work/zip/Palvorin.exe
grep -qaPz "$(pcre "Palvorin v.$new")\\n\\nRepairs" "$exe" || fail "Palvorin.exe's About note does not name $new"
grep -qaF "Palvorin v.$new - Downsampled SFD Fixer" "$exe" || fail "Palvorin.exe's caption does not name $new"

# And the old version nowhere in what was made from the copy.
# The window's texts are looked for as stored (8-bit) and as UTF-16, as resources are.
utf16() { pcre "$1" | sed 's/[^\\]/&\\x00/g'; }
if grep -rlaF -e "sfdfix $old" -e "Palvorin $old " -e "version=\"$old.0.0\"" -e "Palvorin v.$old" \
  "$work/zip" "$work/deb" \
  "$work/tarball" || grep -rlaP "$(utf16 "Palvorin v.$old")" "$work/zip" ||
  zcat "$work/deb/usr/share/man/man1/sfdfix.1.gz" | grep -F "sfdfix $old"; then
  fail "the old version $old is still in the files above"
fi
echo "version $new reached sfdfix, the man page and its date, the packages, the exe's resource and the window's texts"
