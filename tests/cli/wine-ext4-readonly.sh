#!/usr/bin/env bash
# sfdfix.exe under Wine on ext4 mounted errors=remount-ro, as Debian mounts its root,
# with the file system made to fail (/sys/fs/ext4/DEV/trigger_fs_error) in the instant
# after the new file took the target's place, before the folder's flush: the flush
# fails (EROFS), so the run must end with status 7 and its own line, never with the
# success line, over an old target and onto a new name. strace holds each fsync a
# second, which gives the test that instant.
# Usage: wine-ext4-readonly.sh SFDFIX_EXE WORK_FOLDER. Needs root and strace; exits 77
# (skipped) without them, or where no ext4 can be mounted.
set -uo pipefail
program=$1
work=$2
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root, to mount a file system and make it fail"
  exit 77
fi
command -v strace >/dev/null || { echo "skipped: no strace"; exit 77; }
source "$(dirname "$0")/loop-mount.sh"
loop_work "$work"
mount_ext4() {
  mount_loop ext4.img errors=remount-ro
}
if ! truncate -s 64M ext4.img || ! mkfs.ext4 -qF ext4.img || ! mount_ext4; then
  echo "skipped: no ext4 in a loop file here"
  exit 77
fi
# The switch that makes the file system fail, by the loop device it is on now: a
# remount may take another.
trigger() {
  echo "/sys/fs/ext4/$(basename "$(findmnt -no SOURCE mnt)")/trigger_fs_error"
}
[ -e "$(trigger)" ] || { echo "skipped: no $(trigger)"; exit 77; }

python3 - <<'PY'
import random
r = random.Random(32)
open("o.sfd", "wb").write(bytes([0x53]) + bytes(r.randrange(256) for _ in range(19999)))
open("d.sfd", "wb").write(bytes(r.randrange(256) for _ in range(6144 + 5 * 2048 + 99)))
PY

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

line='Fixing failed, the target was replaced by the whole repair, but the system could not confirm it is on the disk.'
for onto in old-target new-name; do
  rm -f mnt/t.sfd
  [ $onto = old-target ] && echo old >mnt/t.sfd
  sync
  before=$(stat -c %i mnt/t.sfd 2>/dev/null || echo none)
  strace -f -qq -o /dev/null -e inject=fsync:delay_enter=1000000 \
    wine "$program" o.sfd d.sfd 'mnt\t.sfd' >out.txt 2>err.txt </dev/null &
  pid=$!
  # Once the new file has the name, the file system fails.
  for _ in $(seq 1 3000); do
    [ "$(stat -c %i mnt/t.sfd 2>/dev/null || echo none)" != "$before" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  echo test >"$(trigger)"
  wait "$pid"
  status=$?
  [ $status = 7 ] || fail "$onto: status $status, not 7: $(tr -d '\r' <err.txt)"
  [ "$(tr -d '\r' <out.txt | tail -1)" = "$line" ] ||
    fail "$onto: the last line is $(tr -d '\r' <out.txt | tail -1)"
  grep -q 'holds the whole repair, but it is not known to be on the disk' err.txt ||
    fail "$onto: the error does not say so: $(tr -d '\r' <err.txt)"
  unmount
  mount_ext4 || { fail "the file system did not mount again"; break; }
done
[ $failures = 0 ] && echo "the folder's failed flush ended both runs with status 7 and its line"
exit $((failures > 0))
