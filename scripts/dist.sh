#!/usr/bin/env bash
# make dist: the release in dist/, the same bytes for the same commit whoever builds
# it and wherever (scripts/source-date-epoch.sh): Release builds of Palvorin.exe and
# sfdfix.exe (build/windows, the tree make test runs the Windows tests in) packed into
# the zip; the static sfdfix of build/native-release packed into the tarball; the
# Debian source package of the tree and the .deb of sfdfix (with its -dbgsym) that
# dpkg-buildpackage builds from it in a copy, its tests run; and SHA256SUMS.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/source-date-epoch.sh
palvorin_reproducible .
scripts/install-deps.sh

# JOBS caps the build and test jobs on a machine shared with other builds.
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target Palvorin sfdfix
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$jobs" --target sfdfix_static sfdfix_docs

rm -rf dist build/dist-deb
mkdir -p dist
scripts/pack.sh zip build/windows dist >/dev/null
scripts/pack.sh tarball build/native-release dist >/dev/null
echo "dpkg-buildpackage -us -uc, with the tests (log: build/dist-deb/dpkg-buildpackage.log)"
scripts/pack.sh deb . build/dist-deb | xargs mv -t dist/
(cd dist && sha256sum -- * >SHA256SUMS)
echo "dist/:"
ls -l dist
