#!/usr/bin/env bash
# The Debian build as a builder asks for it with DEB_BUILD_OPTIONS=noopt and the
# nocheck build profile: dpkg-buildflags' -O0 alone (no -O2 of the project's after it),
# googletest neither needed (its build dependency is <!nocheck>) nor compiled, and no
# test run; the .deb is made all the same.
# Usage: debian-options-check.sh FOLDER   (PALVORIN_SOURCE, PALVORIN_VERSION)
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"
source "$PALVORIN_SOURCE/scripts/source-date-epoch.sh"
palvorin_reproducible "$PALVORIN_SOURCE"

rm -rf "$work"
# Under the nocheck profile no build dependency names googletest or python3: what a
# system with no package installed lacks.
mkdir -p "$work/no-packages"
: >"$work/no-packages/status"
profiled=$(cd "$PALVORIN_SOURCE" && dpkg-checkbuilddeps -P nocheck --admindir="$work/no-packages" \
  2>&1 || true)
grep -q 'debhelper-compat' <<<"$profiled" || fail "dpkg-checkbuilddeps lists no build dependency: $profiled"
if grep -qE 'googletest|python3' <<<"$profiled"; then
  fail "the nocheck profile still asks for googletest or python3: $profiled"
fi
mapfile -t packages < <(DEB_BUILD_OPTIONS="noopt nocheck" DEB_BUILD_PROFILES=nocheck \
  make_debian "$PALVORIN_SOURCE" "$work")
printf '%s\n' "${packages[@]}" | grep -q "/sfdfix_${PALVORIN_VERSION}-1_.*\.deb$" ||
  fail "no .deb from the noopt nocheck build: ${packages[*]}"
log=$work/dpkg-buildpackage.log
# Every compile of the program's own sources, as make prints it with VERBOSE.
compiles=$(grep -E '(c\+\+|g\+\+|cc) .* -c .*/(src|platform)/' "$log" || true)
[ -n "$compiles" ] || fail "the build log shows no compile of the program's sources"
if grep -E ' -O[1-3s]( |$)' <<<"$compiles"; then fail "noopt still compiles optimised"; fi
grep -qE ' -O0( |$)' <<<"$compiles" || fail "noopt compiles without -O0"
if grep -qiE 'googletest|gtest' "$log"; then fail "the nocheck build compiles googletest"; fi
if grep -qE '^(Test project|[0-9]+% tests passed)' "$log"; then fail "the nocheck build ran tests"; fi
echo "noopt and nocheck honoured: ${packages[*]##*/}"
