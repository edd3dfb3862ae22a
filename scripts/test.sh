#!/usr/bin/env bash
# Builds everything natively and for Windows, then runs every test: the native ones
# directly (a Debug build, and again under the sanitizers), the Windows ones under Wine
# in a private X server on the Release build that make dist packs, and the checks of
# the zip and the tarball made from those Release builds, of the .deb that
# dpkg-buildpackage builds from the tree, and of two make dist runs compared.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# JOBS caps the build and test jobs on a machine shared with other builds.
jobs=${JOBS:-$(nproc)}
# A prefix of the tests' own, apart from make run's, so that a window left open there
# neither meets the tests nor is closed by them.
export PALVORIN_WINEPREFIX=$PWD/build/wineprefix-test
source scripts/wine-env.sh
source scripts/xvfb.sh

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
# sfdfix as the .deb and the tarball ship it.
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$jobs"

palvorin_start_display
trap palvorin_stop_display EXIT
palvorin_wine_prefix
# A persistent server, warmed with its services detached from our pipes, so test
# discovery and each test program start fast and never hang on inherited output. A
# server left over from a run that was stopped is tied to its X server, now gone:
# it goes first (wineserver -p refuses to start beside it).
wineserver -k 2>/dev/null || true
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# The native core and its tests once more under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer.
sanitized=(asan:address,undefined tsan:thread)
for build in "${sanitized[@]}"; do
  cmake -S . -B "build/${build%%:*}" -DCMAKE_BUILD_TYPE=Debug -DPALVORIN_WERROR=ON \
    -DPALVORIN_SANITIZE="${build#*:}" >/dev/null
  cmake --build "build/${build%%:*}" -j "$jobs"
done

status=0
failed=()
junit() { echo "$PWD/build/$1/junit.xml"; }
ctest --preset native -j "$jobs" --output-junit "$(junit native)" || failed+=(native)
ctest --preset windows -j "$jobs" --output-junit "$(junit windows)" || failed+=(windows)
ctest --preset native-release -j "$jobs" --output-junit "$(junit native-release)" ||
  failed+=(packages)
# Left out of the sanitizer runs: the 2 GiB input, which instrumented takes minutes
# and finds nothing the plain run does not; and under ThreadSanitizer the random model
# check, which runs one job at a time (the load tests are where threads meet) and is
# ten times slower there.
ctest --test-dir build/asan -j "$jobs" --output-on-failure --output-junit "$(junit asan)" \
  -E 'InputOverTwoGigabytes' || failed+=(asan)
ctest --test-dir build/tsan -j "$jobs" --output-on-failure --output-junit "$(junit tsan)" \
  -E 'InputOverTwoGigabytes|ModelCheckTest.RandomSizes' || failed+=(tsan)

# Into build/: make test leaves the tree as it found it. make docs copies it to docs/.
scripts/reliability-report.py build/reliability.md "Linux=$(junit native)" "Wine=$(junit windows)" \
  "ASan+UBSan=$(junit asan)" "TSan=$(junit tsan)"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Tests FAILED in: ${failed[*]}"
  status=1
else
  echo "All test runs passed: native, windows, asan, tsan, packages."
fi
exit $status
