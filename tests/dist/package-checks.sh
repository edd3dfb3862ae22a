# Sourced by the package checks: making the packages of this build, a movie to repair
# and what its repair must write.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

expect_equal() { # what, actual, expected
  [ "$2" = "$3" ] || fail "$1: got"$'\n'"$2"$'\n'"expected"$'\n'"$3"
}

# make_packages FOLDER KIND...: packs this build (PALVORIN_BUILD) into FOLDER as make
# dist does (scripts/pack.sh zip or tarball) and prints the paths of the packages.
make_packages() {
  local folder=$1 kind
  shift
  mkdir -p "$folder"
  for kind in "$@"; do
    "$PALVORIN_SOURCE/scripts/pack.sh" "$kind" "$PALVORIN_BUILD" "$folder" 2>"$folder/pack.log" ||
      { cat "$folder/pack.log" >&2; fail "pack.sh $kind failed"; }
  done
}

# make_debian TREE FOLDER: the Debian source package of TREE and the .deb built from
# it, as make dist makes them (scripts/pack.sh deb), by a user who is not root: run as
# root, the user nobody builds them, and runs the native tests in the build. The
# source is TREE's upstream tarball, made by this user (of a git checkout, its tracked
# files as they are, changes included), unpacked with TREE's debian/ beside it, as
# from a Debian source package. Prints the paths of the packages.
make_debian() {
  local tree=$1 folder=$2 as_user=() tarball source
  mkdir -p "$folder"
  tarball=$(PALVORIN_PACK_WORKING_TREE=1 "$tree/scripts/pack.sh" orig "$tree" "$folder/orig" \
    2>"$folder/pack.log") || { cat "$folder/pack.log" >&2; fail "pack.sh orig failed"; }
  source=$folder/source
  mkdir -p "$source"
  tar -C "$source" -xzf "$tarball"
  source=$(echo "$source"/*/)
  source=${source%/}
  tar -C "$tree" --exclude=debian/.debhelper --exclude=debian/debhelper-build-stamp \
    --exclude=debian/files --exclude='debian/*.debhelper.log' --exclude='debian/*.substvars' \
    --exclude=debian/sfdfix -cf - debian | tar -C "$source" -xf -
  rm -r "$folder/orig"
  if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$folder"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$folder")
  fi
  "${as_user[@]}" "$tree/scripts/pack.sh" deb "$source" "$folder" 2>"$folder/pack.log" ||
    { cat "$folder/pack.log" >&2; fail "pack.sh deb failed, as $("${as_user[@]}" id -un)"; }
}

# make_movie FOLDER: an original that starts with "S" and is longer than the header,
# and a downsampled movie whose body ends in a short block; as sfdfix takes a movie,
# the downsampled one starts with "S" and has a pack's start code at byte 6144.
make_movie() {
  mkdir -p "$1"
  # Larger than the downsampled movie, as an original is: else sfdfix notes a swap.
  { printf 'S'; head -c 30000 /dev/urandom; } >"$1/original.sfd"
  { printf 'S'; head -c 6143 /dev/urandom; printf '\0\0\1\272'; head -c $((7 * 2048 + 496)) /dev/urandom; } \
    >"$1/downsampled.sfd"
  { head -c 12288 "$1/original.sfd"; tail -c +6145 "$1/downsampled.sfd"; } >"$1/expected.sfd"
}

# expect_repaired FOLDER: the target and the log of a successful repair in FOLDER,
# the inputs untouched by it.
expect_repaired() {
  cmp -s "$1/fixed.sfd" "$1/expected.sfd" || fail "the repaired movie in $1 has the wrong bytes"
  expect_equal "the repair's output" "$(tr -d '\r' <"$1/out.txt")" "Verifing SFD
Rearranging Header.
Header rearranged and fixed
Please wait, creating fixed SFD.
Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it."
  [ ! -s "$1/err.txt" ] || fail "the repair wrote to standard error: $(cat "$1/err.txt")"
}
