# Sourced: a private X server for the Windows programs under test.
palvorin_xvfb_pid=
palvorin_start_display() {
  local display
  for display in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    palvorin_xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$display" ] && break
      sleep 0.1
    done
    if kill -0 "$palvorin_xvfb_pid" 2>/dev/null; then
      export DISPLAY=":$display"
      return 0
    fi
  done
  echo "no free X display for Xvfb" >&2
  return 1
}
palvorin_stop_display() {
  wineserver -k 2>/dev/null || true
  [ -n "$palvorin_xvfb_pid" ] && kill "$palvorin_xvfb_pid" 2>/dev/null || true
}
