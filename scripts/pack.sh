#!/usr/bin/env bash
# The release's packages, the same bytes for the same commit (scripts/source-date-epoch.sh):
#   pack.sh zip BUILD FOLDER       the Windows build's zip
#   pack.sh tarball BUILD FOLDER   the native release build's tarball of the static sfdfix
#   pack.sh deb TREE FOLDER        the Debian source package of the tree and what
#                                  dpkg-buildpackage builds from it, the .deb of sfdfix
#                                  and its -dbgsym, tests run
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
    # tarball (the tree without debian/); dpkg-buildpackage writes beside the copy.
    source_name=$(dpkg-parsechangelog -l "$from/debian/changelog" -SSource)
    version=$(dpkg-parsechangelog -l "$from/debian/changelog" -SVersion)
    upstream=${version%-*}
    copy=$stage/$source_name-$upstream
    mkdir -p "$copy"
    tar -C "$from" --exclude=./build --exclude=./dist --exclude=./out --exclude=./.git \
      --exclude="*.swp" -cf - . | tar -C "$copy" -xf -
    normalise "$copy"
    tar_gz "$stage" "$source_name-$upstream" "$stage/${source_name}_$upstream.orig.tar.gz" \
      --exclude="$source_name-$upstream/debian"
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
  *)
    echo "pack.sh: no package kind $kind (zip, tarball or deb)" >&2
    exit 2
    ;;
esac
