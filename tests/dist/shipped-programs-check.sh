#!/usr/bin/env bash
# The two programs of the Windows zip as Windows' loader reads them: the zip made by
# scripts/pack.sh from this build, as make dist makes it, and unpacked into a fresh
# folder, whose programs the check program given reads under Wine
# (ShippedProgramsTest.cpp), after their code is searched for SEH handlers.
# Usage: shipped-programs-check.sh FOLDER CHECK_PROGRAM   (PALVORIN_BUILD, PALVORIN_VERSION)
set -euo pipefail
folder=$1
check_program=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"
source "$here/../../scripts/wine-env.sh"
palvorin_wine_prefix

rm -rf "$folder"
zip=$(make_packages "$folder/zip" zip)
[ "$(basename "$zip")" = "palvorin-$PALVORIN_VERSION-win32.zip" ] ||
  fail "the zip is named $(basename "$zip")"
unpacked=$folder/unpacked
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
# NO_SEH in their headers is true only if no code of theirs registers an SEH handler,
# which on 32-bit Windows goes through %fs:0, the head of the thread's handler list: an
# access to that address itself. (Data that the disassembler meets inside .text can
# read as an access through %fs with a register, which no handler code is.)
for program in Palvorin.exe sfdfix.exe; do
  touching=$(i686-w64-mingw32-objdump -d --no-show-raw-insn "$unpacked/$program" |
    grep -E '%fs:0x0([^x0-9a-f]|$)' || true)
  [ -z "$touching" ] || fail "$program uses %fs:0 (an SEH handler), yet says NO_SEH: $touching"
done
PALVORIN_SHIPPED=$unpacked wine "$check_program" </dev/null
