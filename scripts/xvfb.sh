# Sourced: a private X server for the Windows programs under test. Xvfb picks a free
# display number itself and tells it through -displayfd, so runs that start at the
# same moment never race for one.
palvorin_xvfb_pid=
palvorin_start_display() {
  local fifo display=
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/palvorin-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
  palvorin_xvfb_pid=$!
  # The number arrives once the server listens; nothing arrives if it fails to start.
  read -r -t 20 display <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$display" ] || ! kill -0 "$palvorin_xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$display"
}
palvorin_stop_display() {
  wineserver -k 2>/dev/null || true
  [ -n "$palvorin_xvfb_pid" ] && kill "$palvorin_xvfb_pid" 2>/dev/null || true
}
