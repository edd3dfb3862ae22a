#!/usr/bin/env bash
# Runs a Windows program with PALVORIN_SMALL_DISK naming a small file system of its own
# (2 MiB), mounted at the given folder for this run and removed after it. Without the
# rights to mount one, the program runs without it and its test says it was skipped.
set -uo pipefail
folder=$1
shift
mkdir -p "$folder"
mounted=false
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=2m palvorin-small-disk "$folder" 2>/dev/null; then
  mounted=true
  # Wine maps Z: to /.
  export PALVORIN_SMALL_DISK="Z:${folder//\//\\}"
fi
status=0
wine "$@" || status=$?
if $mounted; then umount "$folder" || umount -l "$folder"; fi
exit $status
