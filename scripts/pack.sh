#!/usr/bin/env bash
# The release's packages, the same bytes for the same source (scripts/source-date-epoch.sh):
#   pack.sh zip BUILD FOLDER       the Windows build's zip
#   pack.sh tarball BUILD FOLDER   the native release build's tarball of the static sfdfix
#   pack.sh deb TREE FOLDER        the Debian source package of the tree and what
#                                  dpkg-buildpackage builds from it, the .deb of sfdfix
#                                  and its -dbgsym, tests run, and its .buildinfo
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

# write_manifest FOLDER: FOLDER/MANIFEST, the SHA-256 of each file of FOLDER but
# debian/ and MANIFEST itself, by name.
write_manifest() {
  (cd "$1" && find . -path ./debian -prune -o -type f ! -path ./MANIFEST -print |
    sed 's|^\./||' | LC_ALL=C sort | xargs -r -d '\n' sha256sum --) >"$stage/MANIFEST"
  mv "$stage/MANIFEST" "$1/MANIFEST"
}

# source_files TREE: the release's source in the stage, as its upstream folder, with
# MANIFEST (the SHA-256 of each of its files) and, where the tree has one, debian/;
# prints the folder's name. From a git checkout it is the commit's files (git archive),
# and a tree with changes or untracked files is refused, as they would not be in it;
# From an unpacked upstream tarball it is the files its MANIFEST lists, which must be as
# unpacked: then it packs again to the same bytes. PALVORIN_PACK_WORKING_TREE=1 (the
# package tests, run on a tree being worked on) takes those files, tracked or listed,
# as they are instead, with a MANIFEST of their own. Never the builds, dpkg-source's
# .pc/, or anything else beside.
source_files() {
  local tree=$1 name version copy top commit
  name=$(palvorin_release "$tree" name)
  version=$(palvorin_release "$tree" version)
  copy=$name-$version
  mkdir -p "$stage/$copy"
  top=$(git -C "$tree" rev-parse --show-toplevel 2>/dev/null) || top=
  if [ -n "$top" ] && [ "$(realpath "$top")" = "$(realpath "$tree")" ]; then
    commit=HEAD
    if [ "${PALVORIN_PACK_WORKING_TREE:-}" = 1 ]; then
      # A commit of the tracked files as they are, made without touching any ref.
      commit=$(git -C "$tree" stash create) && [ -n "$commit" ] || commit=HEAD
    elif [ -n "$(git -C "$tree" status --porcelain --untracked-files=all)" ]; then
      echo "pack.sh: $tree has changes or untracked files, which the release would not hold:" >&2
      git -C "$tree" status --short --untracked-files=all >&2
      echo "pack.sh: commit them or clean them away first" >&2
      exit 1
    fi
    git -C "$tree" archive --format=tar "$commit" | tar -C "$stage/$copy" -xf -
    write_manifest "$stage/$copy"
  elif [ -f "$tree/MANIFEST" ]; then
    if [ "${PALVORIN_PACK_WORKING_TREE:-}" != 1 ]; then
      (cd "$tree" && sha256sum --quiet --strict -c MANIFEST) >&2 || {
        echo "pack.sh: files of $tree differ from those its MANIFEST lists, which the release holds" >&2
        exit 1
      }
    fi
    { echo MANIFEST; sed 's/^[0-9a-f]\{64\}  //' "$tree/MANIFEST"; } |
      tar -C "$tree" --verbatim-files-from -T - -cf - | tar -C "$stage/$copy" -xf -
    [ "${PALVORIN_PACK_WORKING_TREE:-}" != 1 ] || write_manifest "$stage/$copy"
    if [ -d "$tree/debian" ]; then
      # What a build leaves in debian/ is .gitignore's.
      tar -C "$tree" --exclude=debian/.debhelper --exclude=debian/debhelper-build-stamp \
        --exclude=debian/files --exclude='debian/*.debhelper.log' \
        --exclude='debian/*.substvars' --exclude=debian/sfdfix -cf - debian |
        tar -C "$stage/$copy" -xf -
    fi
  else
    echo "pack.sh: $tree is neither a git checkout nor an unpacked upstream tarball (no MANIFEST)" >&2
    exit 1
  fi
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
    copy=$stage/$(source_files "$from")
    upstream_tarball "${copy##*/}" >/dev/null
    jobs=${JOBS:-$(nproc)}
    (cd "$copy" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
      dpkg-buildpackage -us -uc) >"$out/dpkg-buildpackage.log" 2>&1 || {
      tail -n 60 "$out/dpkg-buildpackage.log" >&2
      echo "dpkg-buildpackage failed: $out/dpkg-buildpackage.log" >&2
      exit 1
    }
    # The source package, the binary ones and the .buildinfo, which records what built
    # them (the packages' checksums, the build's tools and environment, and the day it
    # ran, the one thing in the release that differs from build to build); the
    # .changes, which only an upload uses, stays in the log's folder.
    for file in "$stage"/*.dsc "$stage"/*.orig.tar.gz "$stage"/*.debian.tar.* "$stage"/*.deb \
      "$stage"/*.buildinfo "$stage"/*.changes; do
      mv "$file" "$out/"
      case $file in *.changes) ;; *) echo "$out/${file##*/}" ;; esac
    done
    ;;
  orig)
    copy=$(source_files "$from")
    tarball=$(upstream_tarball "$copy")
    mv "$tarball" "$out/"
    echo "$out/${tarball##*/}"
    ;;
  *)
    echo "pack.sh: no package kind $kind (zip, tarball, deb or orig)" >&2
    exit 2
    ;;
esac
