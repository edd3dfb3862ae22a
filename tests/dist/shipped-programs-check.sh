#!/usr/bin/env bash
# The two programs of the Windows zip as Windows' loader reads them: the zip made by
# scripts/pack.sh from this build, as make dist makes it, and unpacked into a fresh
# folder, whose programs the check program given reads under Wine
# (ShippedProgramsTest.cpp).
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
PALVORIN_SHIPPED=$unpacked wine "$check_program" </dev/null
