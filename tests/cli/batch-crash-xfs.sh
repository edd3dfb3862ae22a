#!/usr/bin/env bash
# A crash of the system in the middle of a batch: 40 movies repaired into a small XFS in
# a loop file, half of them over old targets, shut down as a power cut would (what no
# flush forced to the disk is lost, the end of its journal included; the program dies
# with it) once the Nth success line has come, at one job and at four. After the
# remount every movie whose success line came is the complete repair; every other
# target holds its old bytes or the complete repair, and a new name is absent or
# complete. The program is the test build (SfdfixHooks.cpp: no writeout is started
# early, so only the flushes put a movie on the disk); one whose name ends in .exe runs
# under Wine.
# Usage: batch-crash-xfs.sh SFDFIX_HOOKED WORK_FOLDER. Needs root; exits 77 (skipped)
# where no XFS can be mounted.
set -uo pipefail
program=$1
work=$2
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root, to mount and shut down a file system"
  exit 77
fi
run=("$program")
targets=mnt/t
if [[ $program == *.exe ]]; then
  run=(wine "$program")
  targets='mnt\t'
fi
source "$(dirname "$0")/loop-mount.sh"
loop_work "$work"
mount_xfs() {
  # nouuid: a lazily unmounted copy of the same file system may still be about.
  mount_loop xfs.img nouuid
}
if ! truncate -s 512M xfs.img || ! mkfs.xfs -q xfs.img || ! mount_xfs; then
  echo "skipped: no XFS in a loop file here"
  exit 77
fi

# 40 movies of 2 to 4 MiB, each of its own bytes; the repairs and the old targets
# beside them, for the check.
python3 - <<'PY'
import os, random
r = random.Random(34)
for folder in ("o", "d", "repair", "old"):
    os.makedirs(folder, exist_ok=True)
for i in range(40):
    name = "m%02d.sfd" % i
    body = bytearray(r.randbytes((2 << 20) + r.randrange(2 << 20)))
    # "S" first and a unit's start code where the repair's body begins: no notes.
    body[0:1] = b"S"
    body[6144:6148] = b"\x00\x00\x01\xba"
    original = b"S" + r.randbytes(len(body) + 20000)
    open("o/" + name, "wb").write(original)
    open("d/" + name, "wb").write(body)
    open("repair/" + name, "wb").write(original[:12288] + body[6144:])
    if i % 2 == 0:
        open("old/" + name, "wb").write(r.randbytes(30000 + i))
PY

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

crashes=0
for jobs in 1 4; do
  for nth in 5 20; do
    rm -rf mnt/t
    mkdir mnt/t
    cp old/* mnt/t/
    sync
    rm -f out.txt lines
    mkfifo lines
    "${run[@]}" --batch --jobs "$jobs" o d "$targets" >lines 2>err.txt </dev/null &
    pid=$!
    # Each line as it comes: at the Nth success line the program is stopped where it
    # is, before another movie's flush can force what an earlier one left unflushed;
    # then the file system goes, and the program with it, as in a power cut.
    fixed=0
    exec 3<lines
    while IFS= read -r line <&3; do
      printf '%s\n' "$line" >>out.txt
      [[ ${line%$'\r'} == *': fixed' ]] && fixed=$((fixed + 1))
      [ $fixed -ge "$nth" ] && break
    done
    kill -STOP "$pid" 2>/dev/null
    xfs_io -x -c shutdown mnt || fail "xfs_io could not shut the file system down"
    kill -KILL "$pid" 2>/dev/null
    cat <&3 >>out.txt
    exec 3<&-
    wait "$pid"
    unmount
    mount_xfs || {
      fail "the file system did not mount again"
      break 2
    }
    crashes=$((crashes + 1))
    python3 - "$jobs" "$nth" <<'PY' || failures=$((failures + 1))
import os, sys
jobs, nth = sys.argv[1:]
lines = open("out.txt", encoding="utf-8").read().replace("\r", "").splitlines()
fixed = {line[: -len(": fixed")] for line in lines if line.endswith(": fixed")}
if len(fixed) < int(nth):
    print("FAILED: --jobs %s: only %d success lines before the crash" % (jobs, len(fixed)))
    sys.exit(1)
bad = []
for name in sorted(os.listdir("d")):
    target = "mnt/t/" + name
    have = open(target, "rb").read() if os.path.exists(target) else None
    repair = open("repair/" + name, "rb").read()
    old = open("old/" + name, "rb").read() if os.path.exists("old/" + name) else None
    if name in fixed:
        if have != repair:
            bad.append("%s had its success line but is not the repair (%s)"
                       % (name, "absent" if have is None else "%d bytes" % len(have)))
    elif have != repair and have != old:
        bad.append("%s is neither as it was nor the repair (%s)"
                   % (name, "absent" if have is None else "%d bytes" % len(have)))
for name in os.listdir("mnt/t"):
    if name not in os.listdir("d") and ".sfdfix-" not in name:
        bad.append("mnt/t holds %s" % name)
for problem in bad:
    print("FAILED: --jobs %s, crash after success line %s: %s" % (jobs, nth, problem))
print("--jobs %s, crash after success line %s: %d lines, %d movies checked"
      % (jobs, nth, len(fixed), len(os.listdir("d"))))
sys.exit(1 if bad else 0)
PY
  done
done
[ $failures = 0 ] && echo "crashed $crashes batches: each movie with a success line was the repair, each other as it was or the repair"
exit $((failures > 0))
