#!/usr/bin/env bash
# The upstream tarball holds the commit's files and nothing else: from a clone of the
# tree, exactly the files git tracks (and MANIFEST), by scripts/pack.sh orig as make
# dist makes it; a clone with an untracked file, an edit or a staged change is refused
# with a line that names the file, and nothing is packed; unpacked and built in,
# with a build, dpkg-source's .pc/ and a note of one's own beside the files, it packs
# again to the same bytes; an edit there is refused.
# Usage: orig-check.sh SOURCE_TREE FOLDER
set -euo pipefail
source_tree=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package-checks.sh"

top=$(git -C "$source_tree" rev-parse --show-toplevel 2>/dev/null) || top=
if [ -z "$top" ] || [ "$(realpath "$top")" != "$(realpath "$source_tree")" ]; then
  echo "skipped: $source_tree is no git checkout"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
clone=$work/clone
git clone -q --no-checkout "$source_tree" "$clone"
git -C "$clone" checkout -q --detach "$(git -C "$source_tree" rev-parse HEAD)"
# The tracked files as they are, for a tree being worked on.
if ! git -C "$source_tree" diff --quiet HEAD; then
  git -C "$source_tree" diff --binary HEAD | git -C "$clone" apply --index
  git -C "$clone" -c user.name=test -c user.email=test@invalid commit -qm "Changes"
fi
pack() { # TREE FOLDER: pack.sh orig, its error output in FOLDER.log
  "$clone/scripts/pack.sh" orig "$1" "$2" 2>"$2.log"
}
tarball=$(pack "$clone" "$work/first") || { cat "$work/first.log" >&2; fail "pack.sh orig failed"; }
name=$(tar -tzf "$tarball" | sed -n 1p)
expect_equal "the tarball's files" "$(tar -tzf "$tarball" | grep -v '/$' | sed "s|^$name||" | sort)" \
  "$({ git -C "$clone" ls-files | grep -v '^debian/'; echo MANIFEST; } | sort)"

# refused CHANGE FILE: the change made in the clone is refused, naming FILE.
refused() {
  local change=$1 file=$2
  (cd "$clone" && eval "$change")
  if pack "$clone" "$work/refused"; then fail "pack.sh orig packed a clone after: $change"; fi
  grep -qF "has changes or untracked files" "$work/refused.log" && grep -qF "$file" "$work/refused.log" ||
    fail "after $change, pack.sh said:"$'\n'"$(cat "$work/refused.log")"
  [ -z "$(ls -A "$work/refused")" ] || fail "pack.sh orig left a tarball after: $change"
  git -C "$clone" reset -q --hard
  git -C "$clone" clean -qfdx
}
refused "echo note >notes-local.txt" notes-local.txt
refused "mkdir -p tests/tmpdata && echo movie >tests/tmpdata/movie.sfd" tests/tmpdata/movie.sfd
refused "echo '// edit' >>src/Unit2.cpp" src/Unit2.cpp
refused "echo '// staged' >>src/Unit2.cpp && git add src/Unit2.cpp" src/Unit2.cpp
refused "rm LICENSE" LICENSE
# What git ignores (a build) is no change.
mkdir -p "$clone/build/native" && echo built >"$clone/build/native/x.o"
again=$(pack "$clone" "$work/with-build") || { cat "$work/with-build.log" >&2; fail "pack.sh orig refused a build"; }
cmp -s "$tarball" "$again" || fail "a build in the clone changed the tarball"

# Unpacked, with what building and dpkg-source leave beside it.
unpacked=$work/unpacked
mkdir -p "$unpacked"
tar -C "$unpacked" -xzf "$tarball"
tree=$unpacked/${name%/}
mkdir -p "$tree/.pc" "$tree/build" "$tree/dist"
echo applied >"$tree/.pc/applied-patches"
echo note >"$tree/notes-local.txt"
again=$(pack "$tree" "$work/again") || { cat "$work/again.log" >&2; fail "pack.sh orig refused the unpacked tarball"; }
cmp -s "$tarball" "$again" || fail "the unpacked tarball packed again to other bytes"
echo '// edit' >>"$tree/src/Unit2.cpp"
if pack "$tree" "$work/edited"; then fail "pack.sh orig packed an edited unpacked tarball"; fi
grep -qF "src/Unit2.cpp" "$work/edited.log" || fail "pack.sh did not name the edited file: $(cat "$work/edited.log")"
echo "the upstream tarball is the commit's files; a change is refused; unpacked, it packs again the same"
