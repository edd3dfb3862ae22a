# Sourced by the tests that mount a file system of their own, in a loop file, at mnt/
# of their work folder (root only). loop_work WORK makes the folder anew and enters it;
# mount_loop IMAGE OPTIONS mounts IMAGE at mnt; unmount undoes it, and runs however the
# test ends.
mounted=false
loop_work() {
  rm -rf "$1"
  mkdir -p "$1/mnt"
  cd "$1" || exit 1
}
mount_loop() {
  mount -o "loop,$2" "$1" mnt && mounted=true
}
unmount() {
  $mounted || return 0
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    umount mnt 2>/dev/null && mounted=false && return 0
    sleep 0.5
  done
  umount -l mnt && mounted=false
}
trap unmount EXIT
