#!/usr/bin/env bash
# The version is written once, in project(): a copy of the tree with another version
# there, built for Linux and for Windows and packed, must carry the new version in
# every place, and the old one in none.
# Usage: version-check.sh SOURCE_TREE FOLDER
set -euo pipefail
source_tree=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"
new=7.3
jobs=4

rm -rf "$work"
copy=$work/tree
mkdir -p "$copy"
tar -C "$source_tree" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$copy" -xf -
sed -i -E "s/^(project\(Palvorin VERSION )[0-9.]+/\1$new/" "$copy/CMakeLists.txt"
grep -q "^project(Palvorin VERSION $new " "$copy/CMakeLists.txt" || fail "no project() line to change"

build() { # folder, targets, configure options...
  local folder=$1 targets=$2
  shift 2
  cmake -S "$copy" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DPALVORIN_TESTS=OFF "$@" \
    >"$folder.log" 2>&1 || { cat "$folder.log" >&2; fail "configure failed"; }
  # shellcheck disable=SC2086
  cmake --build "$folder" -j "$jobs" --target $targets >>"$folder.log" 2>&1 ||
    { cat "$folder.log" >&2; fail "build failed"; }
}

# Linux: sfdfix --version, the package names, the .deb's version and the man page;
# both programs, the .deb's dynamic one and the tarball's static one.
native=$work/native
build "$native" "sfdfix sfdfix_static sfdfix_docs" -DPALVORIN_STATIC_SFDFIX=ON
expect_equal "sfdfix --version" "$("$native/src/sfdfix/sfdfix" --version)" "sfdfix $new"
PALVORIN_BUILD=$native
mapfile -t packages < <(make_packages "$work/linux-packages" DEB TGZ)
expect_equal "the Linux packages" "$(printf '%s\n' "${packages[@]##*/}")" \
  "sfdfix-$new-linux-$(uname -m).tar.gz
sfdfix_$new-1_$(dpkg --print-architecture).deb"
deb=$work/linux-packages/sfdfix_$new-1_$(dpkg --print-architecture).deb
expect_equal "the .deb's version" "$(dpkg-deb -f "$deb" Version)" "$new-1"
dpkg-deb -x "$deb" "$work/deb"
zcat "$work/deb/usr/share/man/man1/sfdfix.1.gz" | grep -q "^\.TH SFDFIX 1 .*\"sfdfix $new\"" ||
  fail "the man page does not name $new"
mkdir -p "$work/tarball"
tar -C "$work/tarball" -xzf "$work/linux-packages/sfdfix-$new-linux-$(uname -m).tar.gz"
expect_equal "the tarball's sfdfix --version" \
  "$("$work/tarball/sfdfix-$new-linux-$(uname -m)/bin/sfdfix" --version)" "sfdfix $new"

# Windows: the zip's name, its README.txt and the exe's version resource as windres
# reads it back from the exe.
windows=$work/windows
build "$windows" "Palvorin sfdfix" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-i686.cmake"
PALVORIN_BUILD=$windows
zip=$(make_packages "$work/windows-packages" ZIP)
expect_equal "the zip's name" "${zip##*/}" "palvorin-$new-win32.zip"
unzip -q "$zip" -d "$work/zip"
head -1 "$work/zip/README.txt" | grep -qF "Palvorin $new " || fail "README.txt does not name $new"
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

# And the old version nowhere in what was made from the copy.
old=$(sed -n -E 's/^project\(Palvorin VERSION ([0-9.]+).*/\1/p' "$source_tree/CMakeLists.txt")
if grep -rlaF -e "sfdfix $old" -e "Palvorin $old " -e "version=\"$old.0.0\"" "$work/zip" "$work/deb" \
  "$work/tarball"; then
  fail "the old version $old is still in the files above"
fi
echo "version $new reached sfdfix, the man page, the packages and the exe's resource"
