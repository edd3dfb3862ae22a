#!/usr/bin/env bash
# sfdfix natively and sfdfix.exe under Wine on one folder never remove each other's
# unfinished new file: each holds it by a lock on its first byte, and each tests that
# byte before it removes a leftover. One build's repair is held mid-copy (a gate in the
# test build), its new file made; the other build's repair of the same target, which
# looks for leftovers first, must leave that file; then the first repair ends whole. And
# both onto one new name at once: exactly one wins, whatever Wine's rename does.
# Usage: wine-and-native-holds.sh NATIVE_SFDFIX_HOOKED WINE_SFDFIX_HOOKED_EXE WORK_FOLDER.
# Exits 77 (skipped) without the native build.
set -uo pipefail
native=$1
windows=$2
work=$3
if [ ! -x "$native" ]; then
  echo "skipped: no native test build of sfdfix at $native (make test builds it first)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

python3 - <<'EOF'
import random
r = random.Random(8)
original = bytes([0x53]) + bytes(r.randrange(256) for _ in range(19999))
body = bytes(r.randrange(256) for _ in range(1 << 20))
open("o.sfd", "wb").write(original)
open("bad.sfd", "wb").write(b"X" * 20000)
open("d.sfd", "wb").write(body[:30000])
for name in ("gated.sfd", "gated-hidden-first.sfd"):
    open(name, "wb").write(body)
open("repair.sfd", "wb").write(original[:12288] + body[6144:])
EOF

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# run_held WHO TARGET INPUT OTHER: WHO's repair of INPUT onto TARGET is held mid-copy
# while OTHER's repair of a wrong original onto the same TARGET looks for leftovers.
run_held() {
  local who=$1 target=$2 input=$3 other=$4
  : >gate
  if [ "$who" = wine ]; then
    wine "$windows" o.sfd "$input" "$target" >held.out 2>held.err </dev/null &
  else
    "$native" o.sfd "$input" "$target" >held.out 2>held.err </dev/null &
  fi
  local pid=$!
  for _ in $(seq 1 3000); do
    tr -d '\r' <held.out | grep -qx "Verifing SFD" && break
    sleep 0.01
  done
  local unfinished
  unfinished=$(ls -A | grep -xE "\.${target//./\\.}\.sfdfix-[A-Za-z0-9]{6}")
  [ -n "$unfinished" ] || fail "$who's unfinished new file has no name to find"
  local status
  if [ "$other" = wine ]; then
    wine "$windows" bad.sfd d.sfd "$target" >other.out 2>other.err </dev/null
  else
    "$native" bad.sfd d.sfd "$target" >other.out 2>other.err </dev/null
  fi
  status=$?
  [ $status = 1 ] || fail "$other's repair of a wrong original ended with $status: $(cat other.err)"
  for name in $unfinished; do
    [ -e "$name" ] || fail "$other removed $who's unfinished new file $name"
  done
  rm -f gate
  wait "$pid"
  status=$?
  [ $status = 0 ] || fail "$who's held repair ended with $status: $(cat held.err)"
  cmp -s "$target" repair.sfd || fail "$who's repair is not whole"
  [ -z "$(ls -A | grep -F .sfdfix-)" ] || fail "a new file was left: $(ls -A | grep -F .sfdfix-)"
}

# race NAME: both builds repair onto the new name NAME at once, each held mid-copy
# until both are under way: exactly one wins, the other fails at its replace, and the
# name holds the winner's whole repair.
race() {
  local target=$1
  : >gate
  wine "$windows" o.sfd gated.sfd "$target" >wine.out 2>wine.err </dev/null &
  local wine_pid=$!
  "$native" o.sfd gated-hidden-first.sfd "$target" >native.out 2>native.err </dev/null &
  local native_pid=$!
  for _ in $(seq 1 3000); do
    tr -d '\r' <wine.out | grep -qx "Verifing SFD" && grep -qx "Verifing SFD" native.out && break
    sleep 0.01
  done
  rm -f gate
  wait "$wine_pid"
  local wine_status=$?
  wait "$native_pid"
  local native_status=$?
  case "$wine_status$native_status" in
    03 | 30) ;;
    *) fail "onto one new name: sfdfix.exe ended with $wine_status, sfdfix with $native_status" ;;
  esac
  cmp -s "$target" repair.sfd || fail "onto one new name: the winner's repair is not whole"
  [ -z "$(ls -A | grep -F .sfdfix-)" ] || fail "a new file was left: $(ls -A | grep -F .sfdfix-)"
}

# Wine's new file is always hidden; the native one is made so here (as on a file system
# without O_TMPFILE), the only way it has a name to find.
run_held wine t.sfd gated.sfd native
run_held native u.sfd gated-hidden-first.sfd wine
for round in 1 2 3 4 5; do race "v$round.sfd"; done
[ $failures = 0 ] &&
  echo "neither build removed the other's unfinished new file, and one of them won each race"
exit $((failures > 0))
