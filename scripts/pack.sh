#!/usr/bin/env bash
# The release's packages, the same bytes for the same commit (scripts/source-date-epoch.sh):
#   pack.sh zip BUILD FOLDER       the Windows build's zip
#   pack.sh tarball BUILD FOLDER   the native release build's tarball of the static sfdfix
#   pack.sh deb TREE FOLDER        the Debian source package of the tree and what
#                                  dpkg-buildpackage builds from it, the .deb of sfdfix
#                                  and its -dbgsym, tests run
#   pack.sh orig TREE FOLDER       the upstream tarball alone, which dpkg-buildpackage
#                                  wants beside a tree it builds
# Each archive holds its members sorted by name, with one time (SOURCE_DATE_EPOCH),
# owner and group 0 by number, folders 0755 and files 0644, programs 0755. make dist
# and the package checks both pack with it; it prints the paths of what it made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/source-date-epoch.sh"
palvorin_reproducible "$here/.."
kind=$1
from=$(realpath "$2")
out=$(realpath -m "$3")
mkdir -p "$out"

# normalise FOLDER: the modes and the time every member of an archive gets.
normalise() {
  chmod -R u=rwX,go=rX "$1"
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# tar_gz FOLDER NAME OUTPUT [TAR OPTIONS...]: FOLDER/NAME as a gzipped tar.
tar_gz() {
  local folder=$1 name=$2 output=$3
  shift 3
  tar -C "$folder" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" "$@" -cf - "$name" | gzip -9n >"$output"
}

# copy_tree TREE: the tree without its builds and git, in the stage, as its upstream
# folder; prints the folder's name.
copy_tree() {
  local source_name version copy
  source_name=$(dpkg-parsechangelog -l "$1/debian/changelog" -SSource)
  version=$(dpkg-parsechangelog -l "$1/debian/changelog" -SVersion)
  copy=$source_name-${version%-*}
  mkdir -p "$stage/$copy"
  tar -C "$1" --exclude=./build --exclude=./dist --exclude=./out --exclude=./.git \
    --exclude="./obj-*" --exclude="*.swp" -cf - . | tar -C "$stage/$copy" -xf -
  normalise "$stage/$copy"
  echo "$copy"
}

# upstream_tarball FOLDER: the copy FOLDER of the stage without debian/, as
# SOURCE_UPSTREAM.orig.tar.gz beside it; prints its path.
upstream_tarball() {
  local tarball=$stage/${1%-*}_${1##*-}.orig.tar.gz
  tar_gz "$stage" "$1" "$tarball" --exclude="$1/debian"
  echo "$tarball"
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# Open to all, as the folders of a build are: run as root, the native tests switch to
# another user, who must reach the build in it.
chmod 755 "$stage"
case $kind in
  zip)
    # Four files at the top, no folder; zip -X leaves out the owner's ids and the extra
    # time fields, and the DOS time is written in UTC.
    name=$(cat "$from/packaging/package-name")
    cmake --install "$from" --component programs --prefix "$stage/files" >/dev/null
    normalise "$stage/files"
    rm -f "$out/$name.zip"
    (cd "$stage/files" && find . -type f | sed 's|^\./||' | sort | zip -X -D -9 -q "$out/$name.zip" -@)
    echo "$out/$name.zip"
    ;;
  tarball)
    # One folder: the man page, and the tarball's own part (the static sfdfix, its
    # README.txt, the licence and the notices).
    name=$(cat "$from/packaging/package-name")
    for component in manual tarball; do
      cmake --install "$from" --component "$component" --prefix "$stage/$name" >/dev/null
    done
    normalise "$stage"
    tar_gz "$stage" "$name" "$out/$name.tar.gz"
    echo "$out/$name.tar.gz"
    ;;
  deb)
    # A copy of the tree, so that nothing is written beside it, with its upstream
    # tarball; dpkg-buildpackage writes beside the copy.
    copy=$stage/$(copy_tree "$from")
    upstream_tarball "${copy##*/}" >/dev/null
    jobs=${JOBS:-$(nproc)}
    (cd "$copy" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
      dpkg-buildpackage -us -uc) >"$out/dpkg-buildpackage.log" 2>&1 || {
      tail -n 60 "$out/dpkg-buildpackage.log" >&2
      echo "dpkg-buildpackage failed: $out/dpkg-buildpackage.log" >&2
      exit 1
    }
    # The source package and the binary ones; the .buildinfo and .changes stay in the
    # log's folder, as they record this machine.
    for file in "$stage"/*.dsc "$stage"/*.orig.tar.gz "$stage"/*.debian.tar.* "$stage"/*.deb \
      "$stage"/*.buildinfo "$stage"/*.changes; do
      mv "$file" "$out/"
      case $file in *.buildinfo | *.changes) ;; *) echo "$out/${file##*/}" ;; esac
    done
    ;;
  orig)
    tarball=$(upstream_tarball "$(copy_tree "$from")")
    mv "$tarball" "$out/"
    echo "$out/${tarball##*/}"
    ;;
  *)
    echo "pack.sh: no package kind $kind (zip, tarball, deb or orig)" >&2
    exit 2
    ;;
esac
