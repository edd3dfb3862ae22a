#!/usr/bin/env bash
# The examples of sfdfix in README.md and in its man page, run as written. Each example
# is a transcript: a line "$ COMMAND", then what it prints, standard output and standard
# error together as a terminal shows them, up to the next "$ " line or the end of the
# block. Every transcript is run by bash in a fresh copy of the fixtures below, as a
# user who is not root (a folder that is not writable refuses only such a user), and
# must print its lines exactly.
# Usage: examples-check.sh SFDFIX WORK TEXT...   (README.md, packaging/sfdfix.1.in)
set -euo pipefail
sfdfix=$(realpath "$1")
work=$(realpath -m "$2")
shift 2

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The user who runs the examples: this one, or nobody when this one is root.
as_user=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || { echo "setpriv is missing: cannot run as another user"; exit 77; }
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

rm -rf "$work"
mkdir -p "$work"
# The examples' files, each named as the texts name it.
fixtures=$work/fixtures
mkdir -p "$fixtures/bin" "$fixtures/originals" "$fixtures/downsampled" "$fixtures/ro"
cp "$sfdfix" "$fixtures/bin/sfdfix"
{ printf 'S'; head -c 20000 /dev/urandom; } >"$fixtures/Movie.sfd"
# A downsampled movie as sfdfix takes one: "S" first, then from byte 6144 on five
# units of 2048 bytes, each starting with a pack's start code (00 00 01 BA).
{
  printf 'S'
  head -c 6143 /dev/urandom
  for _ in 1 2 3 4 5; do printf '\0\0\1\272'; head -c 2044 /dev/urandom; done
} >"$fixtures/Movie small.sfd"
# A text file named where a movie belongs.
printf 'Some notes\n' >"$fixtures/Notes.txt"
head -c 20000 /dev/urandom | tr 'S' 'X' >"$fixtures/Other.sfd"
# --batch: ending.sfd has no original, logo.sfd a wrong one, and menu.sfd cannot be read
# (in each example's copy, below).
cp "$fixtures/Movie.sfd" "$fixtures/originals/intro.sfd"
cp "$fixtures/Movie.sfd" "$fixtures/originals/menu.sfd"
cp "$fixtures/Other.sfd" "$fixtures/originals/logo.sfd"
for movie in ending intro logo menu; do
  cp "$fixtures/Movie small.sfd" "$fixtures/downsampled/$movie.sfd"
done
[ ${#as_user[@]} = 0 ] || chown -R 65534:65534 "$work"
"${as_user[@]}" test -x "$fixtures/bin/sfdfix" ||
  fail "the user who runs the examples cannot reach $fixtures"

# transcripts TEXT: each transcript of the text, its lines ended by a NUL.
transcripts() {
  case $1 in
    *.md) # a fenced block whose first line is a command of sfdfix
      awk '/^```/ { if (inside) { if (block ~ /^\$ sfdfix/) printf "%s%c", block, 0; inside = 0 }
                     else { inside = 1; block = "" }; next }
           inside { block = block $0 "\n" }' "$1" ;;
    *.1.in) # the same between .EX and .EE, with the man page's \- for a plain -
      awk '/^\.EE/ { if (block ~ /^\$ sfdfix/) printf "%s%c", block, 0; inside = 0; next }
           /^\.EX/ { inside = 1; block = ""; next }
           inside { gsub(/\\-/, "-"); block = block $0 "\n" }' "$1" ;;
    *) fail "no examples are read from $1" ;;
  esac
}

count=0
for text in "$@"; do
  while IFS= read -r -d '' transcript; do
    count=$((count + 1))
    folder=$work/example-$count
    cp -a "$fixtures" "$folder"
    # Taken away in the copy only: a user who is not root could copy no fixture that
    # cannot be read.
    chmod 000 "$folder/downsampled/menu.sfd"
    chmod 555 "$folder/ro"
    # Each command is shown as its line, then run; $? is the last command's status.
    script=$folder/.script
    echo 'status=0' >"$script"
    while IFS= read -r line; do
      [[ $line == '$ '* ]] || continue
      printf 'printf "%%s\\n" %q; (exit $status); %s; status=$?\n' "$line" "${line#\$ }" >>"$script"
    done <<<"$transcript"
    # The user who runs it reads it, whatever the umask it was written with.
    [ ${#as_user[@]} = 0 ] || chown 65534:65534 "$script"
    printed=$(cd "$folder" && "${as_user[@]}" env -i HOME="$folder" LC_ALL=C \
      PATH="$folder/bin:/usr/bin:/bin" bash "$script" 2>&1)
    if [ "$printed"$'\n' != "$transcript" ]; then
      diff -u --label "$text, as written" --label "as sfdfix prints it" \
        <(printf '%s' "$transcript") <(printf '%s\n' "$printed") >&2 || true
      fail "an example of $text prints other lines than it shows"
    fi
  done < <(transcripts "$text")
done
[ "$count" -gt 0 ] || fail "no example found in $*"
echo "$count examples run as written"
