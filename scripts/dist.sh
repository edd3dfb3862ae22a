#!/usr/bin/env bash
# make dist: the release in dist/, the same bytes for the same source whoever builds
# it and wherever (scripts/source-date-epoch.sh): Release builds of Palvorin.exe and
# sfdfix.exe (build/windows, the tree make test runs the Windows tests in) packed into
# the zip; the static sfdfix of build/native-release packed into the tarball; the
# Debian source package of the tree and the .deb of sfdfix (with its -dbgsym) that
# dpkg-buildpackage builds from it in a copy, its tests run, with its .buildinfo; and
# SHA256SUMS. The source is the commit's files in a git checkout, which must have no
# changes, or an unpacked upstream tarball's; a tree without debian/ (the upstream
# tarball alone) makes all but the Debian packages, and the upstream tarball again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/source-date-epoch.sh
palvorin_reproducible .
# Before the builds: a tree whose changelog is not the release, or with changes the
# release would not hold, is refused.
if [ -d debian ]; then
  scripts/release-check.sh .
fi
rm -rf build/dist-orig
scripts/pack.sh orig . build/dist-orig >/dev/null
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
if [ -d debian ]; then
  echo "dpkg-buildpackage -us -uc, with the tests (log: build/dist-deb/dpkg-buildpackage.log)"
  packages=$(scripts/pack.sh deb . build/dist-deb)
else
  echo "no debian/: no Debian packages, the upstream tarball alone"
  packages=$(ls -d "$PWD"/build/dist-orig/*.orig.tar.gz)
fi
while IFS= read -r package; do
  mv -- "$package" dist/
done <<<"$packages"
(cd dist && sha256sum -- * >SHA256SUMS)
echo "dist/:"
ls -l dist
