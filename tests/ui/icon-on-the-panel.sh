#!/usr/bin/env bash
# The icon a window manager's panel shows for the main window: in a Wine prefix of its
# own without a virtual desktop, so that Wine gives each window an X window of its own
# with its icon in _NET_WM_ICON, as a panel reads it. Passes when that icon is the
# program's own picture, not Wine's.
#   icon-on-the-panel.sh PREFIX PALVORIN.EXE
set -euo pipefail
export PALVORIN_WINEPREFIX=$1
exe=$2
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
palvorin_wine_prefix
wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wine "$exe" </dev/null >/dev/null 2>&1 &

title='Palvorin v.0.5 - Downsampled SFD Fixer'
window=
for _ in $(seq 100); do
  window=$(xwininfo -root -tree | grep -F "\"$title\"" | awk '{print $1}' | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "no X window titled \"$title\""; exit 1; }
# Wine sets the icon as it maps the window: give it a moment. The program's picture is
# a film frame (40, 40, 48) with a yellow check mark (255, 255, 0); Wine's own icon has
# neither. Wine gives it at the size it draws icons.
icon=
for _ in $(seq 50); do
  icon=$(xprop -id "$window" -notype -f _NET_WM_ICON 32x _NET_WM_ICON 2>/dev/null | tr ',' '\n' || true)
  grep -q 'Icon\|0x' <<<"$icon" && break
  sleep 0.2
done
for colour in 0xff282830 0xffffff00; do
  grep -qx " *$colour" <<<"$icon" || { echo "the main window's icon is not the program's (no $colour)"; exit 1; }
done
echo "the main window carries the program's icon"
