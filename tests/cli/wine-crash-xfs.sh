#!/usr/bin/env bash
# A crash of the system under sfdfix.exe in Wine: a small XFS in a loop file, shut down
# as a power cut would (what no flush forced to the disk is lost, the end of its journal
# included, so a rename whose folder was not flushed goes too), right after a
# repair printed its success line, three times over an old target and three times onto
# a new name, and once each in the middle of the copy. After each remount the target
# must be the complete repair after a success line, and the old bytes (or no file)
# after a crash mid-copy: both flushes, the new file's and its folder's, must reach the
# host's disk.
# Usage: wine-crash-xfs.sh SFDFIX_HOOKED_EXE WORK_FOLDER. Needs root; exits 77 (skipped)
# where no XFS can be mounted.
set -uo pipefail
program=$1
work=$2
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root, to mount and shut down a file system"
  exit 77
fi
source "$(dirname "$0")/loop-mount.sh"
loop_work "$work"
mount_xfs() {
  # nouuid: a lazily unmounted copy of the same file system may still be about.
  mount_loop xfs.img nouuid
}
if ! truncate -s 320M xfs.img || ! mkfs.xfs -q xfs.img || ! mount_xfs; then
  echo "skipped: no XFS in a loop file here"
  exit 77
fi

python3 - <<'EOF'
import random
r = random.Random(26)
original = bytes([0x53]) + bytes(r.randrange(256) for _ in range(19999))
body = bytes(r.randrange(256) for _ in range(2 << 20))
old = bytes(r.randrange(256) for _ in range(50000))
open("o.sfd", "wb").write(original)
open("gated.sfd", "wb").write(body)
open("old.sfd", "wb").write(old)
open("repair.sfd", "wb").write(original[:12288] + body[6144:])
EOF

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs one repair into mnt/t.sfd and shuts the file system down once its output holds
# the line given; mid-copy, a gate in the test build holds the copy there until then.
crash_at() {
  local line=$1
  [ "$line" = "Please wait, creating fixed SFD." ] && : >gate
  rm -f out.txt
  wine "$program" o.sfd gated.sfd 'mnt\t.sfd' >out.txt 2>err.txt </dev/null &
  local pid=$!
  for _ in $(seq 1 3000); do
    tr -d '\r' <out.txt | grep -qxF "$line" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  xfs_io -x -c shutdown mnt || fail "xfs_io could not shut the file system down"
  rm -f gate
  wait "$pid"
  local status=$?
  unmount
  mount_xfs || {
    fail "the file system did not mount again"
    return 1
  }
  return $status
}

success='Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it.'
for onto in old-target new-name; do
  for run in 1 2 3 mid-copy; do
    rm -f mnt/t.sfd mnt/.t.sfd.sfdfix-*
    [ $onto = old-target ] && cp old.sfd mnt/t.sfd
    sync
    if [ $run = mid-copy ]; then
      crash_at "Please wait, creating fixed SFD."
      if [ $onto = old-target ]; then
        cmp -s mnt/t.sfd old.sfd || fail "$onto, crashed mid-copy: the old bytes are gone"
      else
        [ ! -e mnt/t.sfd ] || fail "$onto, crashed mid-copy: the new name holds a file"
      fi
    else
      crash_at "$success"
      status=$?
      [ $status = 0 ] || fail "$onto, run $run: status $status: $(cat err.txt)"
      cmp -s mnt/t.sfd repair.sfd ||
        fail "$onto, run $run: the repair is not on the disk after its success line ($(stat -c %s mnt/t.sfd 2>&1) bytes)"
    fi
  done
done
[ $failures = 0 ] && echo "crashed 8 times: the target was the repair after each success line, as it was mid-copy"
exit $((failures > 0))
