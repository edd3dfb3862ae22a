#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and make dist need, and only those
# that are missing. Runs as root, or through sudo. dpkg-dev gives cpack the .deb's
# dependencies (dpkg-shlibdeps); lintian, man-db and unzip check the packages, and file
# the tarball's static sfdfix; unicode-data's CaseFolding.txt is the source of sfdfix's
# own case table; time measures make bench's peak memory; python3 reads the test
# results for the report; libstb-dev writes the UI tests' screenshots; xfsprogs,
# fusefat, dosfstools, acl and attr make the file systems, ACLs and attributes that the
# replace's tests meet as root (a crash of XFS, FAT through FUSE).
set -euo pipefail

packages=(
  cmake make g++ googletest unicode-data
  g++-mingw-w64-i686 wine wine32:i386 fonts-wine
  xvfb libstb-dev
  time python3
  dpkg-dev lintian man-db unzip file
  xfsprogs fusefat dosfstools acl attr
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
# Wine's 32-bit half comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
