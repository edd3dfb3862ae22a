#!/usr/bin/env bash
# sfdfix's bash completion in a real bash: each command line below completed as bash
# completes it (COMP_WORDS split as readline splits them, the function the completion
# registered), in a folder of movies, folders, other files and names that a shell would
# run; nothing may be run, and bash-completion's loader must find it where Debian puts
# completions. And once through readline itself, on a terminal, with a real Tab.
# Usage: completion-check.sh COMPLETION WORK
set -uo pipefail
completion=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/movies/sub dir" "$work/movies/folder.sfd"
cd "$work/movies" || exit 1
touch "Movie one.sfd" OTHER.SFD notes.txt -- -old.sfd '$(touch pwned).sfd' 'x;touch pwned2.sfd'

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# complete EXPECTED WORD...: the words of a command line, the last being completed;
# EXPECTED is the completions, sorted, one a line.
complete_words() {
  local expected=$1
  shift
  local got
  got=$(bash --norc --noprofile -c '
    source "$0" || exit 1
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    spec=$(complete -p sfdfix) || exit 1
    function=${spec#*-F }
    function=${function%% *}
    "$function" sfdfix "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' "$completion" "$@")
  [ "$got" = "$expected" ] || fail "sfdfix ${*:2}: got [$got], expected [$expected]"
}

movies_and_folders='$(touch pwned).sfd
-old.sfd
Movie one.sfd
OTHER.SFD
folder.sfd
sub dir
x;touch pwned2.sfd'
complete_words '--strict' sfdfix --st
complete_words '--jobs' sfdfix --jo
complete_words $'--no-clobber' sfdfix --no
complete_words $'--check' sfdfix --ch
complete_words $'--dry-run' sfdfix --dr
complete_words $'--update' sfdfix --up
complete_words $'--recursive' sfdfix --rec
complete_words "$movies_and_folders" sfdfix ''
complete_words "$movies_and_folders" sfdfix --strict Movie\ one.sfd ''
complete_words $'folder.sfd\nsub dir' sfdfix --batch ''
complete_words 'sub dir' sfdfix --batch --jobs 2 s
complete_words 'Movie one.sfd' sfdfix --check M
complete_words 'Movie one.sfd' sfdfix --check a.sfd b.sfd c.sfd M
complete_words '' sfdfix a.sfd b.sfd c.sfd ''
complete_words '-old.sfd' sfdfix -- -
complete_words 'Movie one.sfd' sfdfix '"Movie o'
complete_words 'Movie one.sfd' sfdfix 'Movie\ o'
complete_words '$(touch pwned).sfd' sfdfix "'\$(touch pw"
complete_words '$(touch pwned).sfd' sfdfix '$(touch'
complete_words 'x;touch pwned2.sfd' sfdfix 'x;'
complete_words '' sfdfix '`touch pwned`'
# --jobs' values: 1 up to the processors here.
count=$(getconf _NPROCESSORS_ONLN)
[ "$count" -gt 64 ] && count=64
complete_words "$(seq 1 "$count" | LC_ALL=C sort)" sfdfix --batch --jobs ''
complete_words "$(seq 1 "$count" | LC_ALL=C sort)" sfdfix -j ''
complete_words "$(seq 1 "$count" | LC_ALL=C sort)" sfdfix --jobs = ''
complete_words "$(seq 1 "$count" | sed 's/^/--jobs=/' | LC_ALL=C sort)" sfdfix --jobs=
complete_words "$(seq 1 "$count" | grep '^1' | LC_ALL=C sort)" sfdfix --jobs 1
[ -e pwned ] || [ -e pwned2 ] && fail "a name that was completed was run"

# bash-completion's loader finds the completion by the command's name, where Debian
# puts completions (here a user's folder of the same layout).
mkdir -p "$work/data/bash-completion/completions"
cp "$completion" "$work/data/bash-completion/completions/sfdfix"
loaded=$(XDG_DATA_HOME=$work/data bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion sfdfix && complete -p sfdfix' 2>&1)
[ "$loaded" = "complete -F _sfdfix sfdfix" ] || fail "bash-completion did not load it: $loaded"

# Readline itself: "sfdfix --stri" and a Tab in an interactive bash on a terminal
# becomes "sfdfix --strict", and "sfdfix --check Mo" and a Tab the movie's whole name,
# quoted as one word.
typed=$(python3 - "$completion" <<'EOF'
import os, pty, select, sys, time
completion = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
def read_until(marker, seconds=10):
    out = b""
    end = time.time() + seconds
    while marker not in out and time.time() < end:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
    return out
# sfdfix here is a function that shows its arguments: what readline typed.
os.write(fd, b"PS1='> '; bind 'set enable-bracketed-paste off'; sfdfix() { echo \"[sfdfix $*]\"; }; source '"
         + completion.encode() + b"'\n")
read_until(b"> ")
os.write(fd, b"sfdfix --stri\t\n")
first = read_until(b"]\r\n> ")
os.write(fd, b"sfdfix --check Mo\t\n")
second = read_until(b"]\r\n> ")
os.write(fd, b"exit\n")
for out in (first, second):
    lines = [l for l in out.decode(errors="replace").split("\r\n") if l.startswith("[sfdfix")]
    print(lines[-1] if lines else "(nothing)")
EOF
)
[ "$typed" = $'[sfdfix --strict]\n[sfdfix --check Movie one.sfd]' ] ||
  fail "readline's Tab completed otherwise: $typed"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every command line completes as it should, and nothing completed was run"
