#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and make dist need, and only those
# that are missing. Runs as root, or through sudo. dpkg-dev builds the .deb and
# finds its dependencies (dpkg-shlibdeps); lintian, man-db and unzip check the packages, and file
# the tarball's static sfdfix; unicode-data's CaseFolding.txt is the source of sfdfix's
# own case table; time measures make bench's peak memory; python3 reads the test
# results for the report; libstb-dev writes the UI tests' screenshots. debhelper,
# fakeroot and zip make the packages reproducibly (debian/, scripts/pack.sh), devscripts'
# hardening-check checks their programs; x11-utils' xprop reads the icon a window
# shows on a panel; xfsprogs, fusefat, dosfstools, acl and attr make the file systems,
# ACLs and attributes that the replace's tests meet as root (a crash of XFS, FAT
# through FUSE). ffmpeg encodes the movies of sfdfix's test with a real encoder and
# reads their repairs with a real demuxer (make test only: the Debian build does not
# need it); bash-completion is the loader that sfdfix's completion is checked under.
# autopkgtest and debootstrap run the package's own test in a clean chroot.
#
# PALVORIN_DEPS_INSTALLED=1 (the test suite's make dist sets it) makes it do nothing:
# make test ran it once before the tests, and a test never installs a package, as
# another apt run on the machine may hold its lock or have a package half installed.
set -euo pipefail
[ -z "${PALVORIN_DEPS_INSTALLED:-}" ] || exit 0

packages=(
  cmake make g++ googletest unicode-data
  g++-mingw-w64-i686 wine wine32:i386 fonts-wine
  xvfb libstb-dev
  time python3
  dpkg-dev lintian man-db unzip file
  debhelper fakeroot zip devscripts
  x11-utils bash-completion
  xfsprogs fusefat dosfstools acl attr
  ffmpeg
  autopkgtest debootstrap
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# A package is present when dpkg has unpacked and configured it: "installed", or
# configured with its triggers still to run ("triggers-pending", "triggers-awaiting"),
# whatever was asked of it (the first word: install, hold ...). Anything else, or no
# record at all, is missing.
present() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  case ${status##* } in
    installed | triggers-pending | triggers-awaiting) return 0 ;;
    *) return 1 ;;
  esac
}

missing=()
for package in "${packages[@]}"; do
  present "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Missing: ${missing[*]}"
if [ ${#sudo_cmd[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
  echo "Install them as root (scripts/install-deps.sh), or install sudo." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
# Wine's 32-bit half comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
