#!/usr/bin/env bash
# make dist: Release builds of Palvorin.exe and sfdfix.exe (build/windows, the tree
# make test runs the Windows tests in) and the two Linux release builds of sfdfix in
# build/native-release, linked dynamically for the .deb and statically for the
# tarball, packed by CPack into dist/: the Windows zip, the .deb, the tarball and
# SHA256SUMS.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# JOBS caps the build and test jobs on a machine shared with other builds.
jobs=${JOBS:-$(nproc)}
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target Palvorin sfdfix
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$jobs" --target sfdfix sfdfix_static sfdfix_docs

staging=build/dist-staging
rm -rf "$staging" dist
mkdir -p dist
(cd build/windows && cpack -B "../../$staging/windows" >/dev/null)
(cd build/native-release && cpack -B "../../$staging/native" >/dev/null)
find "$staging" -maxdepth 2 -type f \( -name '*.zip' -o -name '*.deb' -o -name '*.tar.gz' \) \
  -exec mv {} dist/ \;
rm -rf "$staging"
(cd dist && sha256sum -- *.zip *.deb *.tar.gz >SHA256SUMS)
echo "dist/:"
ls -l dist
