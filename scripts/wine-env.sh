# Sourced: the project's own Wine prefix inside the build tree, so nothing touches
# the user's ~/.wine. Defines palvorin_wine_prefix, which makes the prefix once.
palvorin_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${PALVORIN_WINEPREFIX:-$palvorin_root/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names the host's files in the locale's character set: in a locale that is not
# installed, or not UTF-8, a name beyond ASCII cannot be made, and bash warns of the
# locale on every start. The programs under Wine get C.UTF-8 then, which every Debian
# system has; a UTF-8 locale of the user's stays.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi

palvorin_wine_prefix() {
  if [ -f "$WINEPREFIX/.palvorin-ready" ]; then
    # A prefix made before the .fon fonts were installed gets them now.
    [ -f "$WINEPREFIX/drive_c/windows/Fonts/sserife.fon" ] ||
      cp /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    return 0
  fi
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One maker at a time: parallel test programs may all find the prefix missing.
  (
    flock 9
    [ -f "$WINEPREFIX/.palvorin-ready" ] && exit 0
    wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
    # Caption buttons need Marlett, the main window MS Sans Serif (sserife.fon); this
    # Wine does not look in the system folder.
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/" \
      2>/dev/null || true
    # A virtual desktop draws frames and keeps the program's exit status.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
      </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.palvorin-ready"
  ) 9>"$WINEPREFIX.lock"
}
