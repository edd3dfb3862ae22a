#!/usr/bin/env bash
# The Windows zip as a user gets it: packed from this build as make dist packs it, it
# must hold its four files and nothing else, its texts with CRLF, the notices of the
# libraries linked in, and two stripped 32-bit programs
# that import only Windows' own DLLs. Unpacked into a fresh folder, its sfdfix.exe
# and its Palvorin.exe (driven by the test program given) each do a repair there.
# Usage: zip-check.sh UNPACKED_FOLDER CHECK_PROGRAM   (PALVORIN_BUILD, PALVORIN_VERSION)
set -euo pipefail
unpacked=$1
check_program=$2
version=$PALVORIN_VERSION
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"
source "$here/../../scripts/wine-env.sh"
palvorin_wine_prefix

work=$(dirname "$unpacked")/zip
rm -rf "$work" "$unpacked"
zip=$(make_packages "$work" zip)
[ "$(basename "$zip")" = "palvorin-$version-win32.zip" ] || fail "the zip is named $(basename "$zip")"

unzip -tq "$zip" >/dev/null || fail "unzip -t finds the zip damaged"
expect_equal "the zip's files" "$(unzip -Z1 "$zip" | sort)" \
  "$(printf '%s\n' LICENSE.txt Palvorin.exe README.txt sfdfix.exe)"
size=$(stat -c %s "$zip")
[ "$size" -lt $((1 << 20)) ] || fail "the zip is $size bytes, not under 1 MiB"

mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
for text in README.txt LICENSE.txt; do
  file=$unpacked/$text
  # Every line ends with CR LF, the last one too.
  [ "$(LC_ALL=C grep -vc $'\r$' "$file")" = 0 ] || fail "$text has lines without CRLF"
  [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$text does not end with CRLF"
done
# README.txt's title is the window's caption, as the About box names the program.
head -1 "$unpacked/README.txt" | grep -qF "Palvorin v.$version - Downsampled SFD Fixer" ||
  fail "README.txt does not name version $version as the window does"
# Its check of the download names the zip as it is published.
grep -qF "certutil -hashfile $(basename "$zip") SHA256" "$unpacked/README.txt" ||
  fail "README.txt does not say how to check $(basename "$zip") against SHA256SUMS"
grep -qF 'The Palvorin developers' "$unpacked/LICENSE.txt" || fail "LICENSE.txt names no copyright holder"
# The notices of what both programs link in: mingw-w64's runtime and winpthreads.
for text in "Files: mingw-w64-crt/crt/*" "Files: mingw-w64-libraries/winpthreads/*" \
  "License: ZPL-2.1" "GCC Runtime Library Exception"; do
  grep -qF "$text" "$unpacked/LICENSE.txt" || fail "LICENSE.txt lacks the notice '$text'"
done

# Windows' own DLLs, the only ones a program of the zip may import. sfdfix.exe takes
# no library of the window (USER32, GDI32, IMM32 ...): under Wine those cost its every
# start more time than its whole run of --version. It loads USER32 only to show a box,
# which a console program never does. ADVAPI32 is libssp's: it seeds the stack
# protector's guard from CryptGenRandom.
window_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|imm32|msvcrt|ntdll|advapi32|shell32|ole32)\.dll$'
console_dlls='^(kernel32|msvcrt|ntdll|advapi32)\.dll$'
for program in Palvorin.exe:'Windows GUI' sfdfix.exe:'Windows CUI'; do
  exe=$unpacked/${program%%:*}
  system_dlls=$window_dlls
  [ "${program%%:*}" = sfdfix.exe ] && system_dlls=$console_dlls
  headers=$(i686-w64-mingw32-objdump -p "$exe")
  grep -q 'file format pei-i386' <<<"$headers" || fail "$exe is no 32-bit PE program"
  grep -q "(${program#*:})" <<<"$headers" || fail "$exe is no ${program#*:} program"
  grep -q 'symbols stripped' <<<"$headers" || fail "$exe is not stripped"
  # The PE time stamp is the build's SOURCE_DATE_EPOCH (the release's date), not the
  # time of the link, so that two builds of a commit are the same bytes.
  stamp=$(TZ=UTC i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
  epoch=$(cat "$PALVORIN_BUILD/source-date-epoch")
  [ "$(TZ=UTC date -d "$stamp UTC" +%s)" = "$epoch" ] ||
    fail "$exe is stamped $stamp UTC, not $(TZ=UTC date -d "@$epoch")"
  if i686-w64-mingw32-objdump -h "$exe" | grep -q ' \.debug'; then fail "$exe has debug sections"; fi
  while read -r dll; do
    [[ "${dll,,}" =~ $system_dlls ]] || fail "$exe imports $dll"
  done < <(sed -n 's/.*DLL Name: //p' <<<"$headers")
done

# sfdfix.exe from the folder, on relative paths in a folder of fixtures.
movies=$work/movies
make_movie "$movies"
(cd "$movies" && wine "$unpacked/sfdfix.exe" original.sfd downsampled.sfd fixed.sfd \
  </dev/null >out.txt 2>err.txt) || fail "sfdfix.exe ended with status $?: $(cat "$movies/err.txt")"
expect_repaired "$movies"
[ "$(wine "$unpacked/sfdfix.exe" --version </dev/null | tr -d '\r')" = "sfdfix $version" ] ||
  fail "sfdfix.exe --version does not say $version"

# Palvorin.exe from the folder: its version resource, its window and one repair.
wine "$check_program" </dev/null || fail "the unpacked Palvorin.exe failed its checks"
echo "zip checked: $zip"
