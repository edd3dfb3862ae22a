# Sourced by the package checks: making the packages of this build, a movie to repair
# and what its repair must write.

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

expect_equal() { # what, actual, expected
  [ "$2" = "$3" ] || fail "$1: got"$'\n'"$2"$'\n'"expected"$'\n'"$3"
}

# make_packages FOLDER GENERATOR...: runs cpack on the build for those generators
# into FOLDER and prints the paths of the packages it made.
make_packages() {
  local folder=$1 generators
  shift
  generators=$(IFS=';' && echo "$*")
  mkdir -p "$folder"
  "${CPACK:-cpack}" --config "$PALVORIN_BUILD/CPackConfig.cmake" -G "$generators" -B "$folder" \
    >"$folder/cpack.log" 2>&1 || { cat "$folder/cpack.log" >&2; fail "cpack failed"; }
  find "$folder" -maxdepth 1 -type f \( -name '*.zip' -o -name '*.deb' -o -name '*.tar.gz' \) | sort
}

# make_movie FOLDER: an original that starts with "S" and is longer than the header,
# and a downsampled movie whose body ends in a short block.
make_movie() {
  mkdir -p "$1"
  # Larger than the downsampled movie, as an original is: else sfdfix notes a swap.
  { printf 'S'; head -c 30000 /dev/urandom; } >"$1/original.sfd"
  head -c $((6144 + 7 * 2048 + 500)) /dev/urandom >"$1/downsampled.sfd"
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
