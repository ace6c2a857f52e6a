# Sourced by the test and demo scripts: a quiet Wine prefix inside the build tree,
# a display (Xvfb when none is set) and a persistent wineserver. Everything started
# here is stopped again by wine_env_stop (the callers install it as an EXIT trap).
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${WINEPREFIX:-${BUILD_ROOT:-$top/build}/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
_started_xvfb=""
_started_wineserver=""

wine_env_start() {
  if [ -z "${DISPLAY:-}" ]; then
    local fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$fdfile" >/dev/null 2>&1 &
    _started_xvfb=$!
    for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$fdfile")"
    rm -f "$fdfile"
  fi
  if [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
    for attempt in 1 2; do
      rm -rf "$WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1 || true
      wineserver -w
      [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] && break
    done
    # No window manager under Xvfb: let Wine manage its windows itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  _started_wineserver=1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_env_stop() {
  if [ -n "$_started_wineserver" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$_started_xvfb" ]; then kill "$_started_xvfb" 2>/dev/null || true; wait "$_started_xvfb" 2>/dev/null || true; fi
}
