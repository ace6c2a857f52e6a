# Sourced by the test and demo scripts: a quiet Wine prefix inside the build tree,
# a display (Xvfb when none is set) and a persistent wineserver. Everything started
# here is stopped again by wine_env_stop (the callers install it as an EXIT trap).
# What Xvfb and Wine print while starting goes to $WINE_ENV_LOG (beside the
# prefix); a start that fails says so and names that log.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${WINEPREFIX:-${BUILD_ROOT:-$top/build}/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE_ENV_LOG=${WINE_ENV_LOG:-$(dirname "$WINEPREFIX")/wine-start.log}
_started_xvfb=""
_started_wineserver=""

_wine_env_fail() { echo "wine-env: $1 (log: $WINE_ENV_LOG)" >&2; }

wine_env_start() {
  mkdir -p "$(dirname "$WINE_ENV_LOG")"
  : >"$WINE_ENV_LOG"
  if [ -z "${DISPLAY:-}" ]; then
    local fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$fdfile" >>"$WINE_ENV_LOG" 2>&1 &
    _started_xvfb=$!
    # Xvfb writes its display number once it accepts clients. Its first start on
    # a machine (keymaps compiled, fonts read) on a busy machine can take far
    # longer than later ones: wait up to a minute, and stop if it died.
    for _ in $(seq 600); do
      [ -s "$fdfile" ] && break
      kill -0 "$_started_xvfb" 2>/dev/null || break
      sleep 0.1
    done
    if [ ! -s "$fdfile" ]; then
      rm -f "$fdfile"
      _wine_env_fail "Xvfb did not start"
      return 1
    fi
    export DISPLAY=":$(head -n1 "$fdfile")"
    rm -f "$fdfile"
  fi
  if [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
    # A new prefix now and then fails with "could not load kernel32.dll": retry.
    local attempt
    for attempt in 1 2 3; do
      rm -rf "$WINEPREFIX"
      echo "wine-env: creating the prefix $WINEPREFIX (attempt $attempt)" >>"$WINE_ENV_LOG"
      wineboot -i </dev/null >>"$WINE_ENV_LOG" 2>&1 || true
      wineserver -w >>"$WINE_ENV_LOG" 2>&1 || true
      [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] && break
    done
    [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] \
      || { _wine_env_fail "could not create the Wine prefix $WINEPREFIX"; return 1; }
  fi
  # Status 2 means a wineserver already serves this prefix: that one persists too.
  local status=0
  wineserver -p </dev/null >>"$WINE_ENV_LOG" 2>&1 || status=$?
  [ "$status" = 0 ] || [ "$status" = 2 ] \
    || { _wine_env_fail "could not start a wineserver for $WINEPREFIX"; return 1; }
  _started_wineserver=1
  wine cmd /c exit </dev/null >>"$WINE_ENV_LOG" 2>&1 || true
  # No window manager under Xvfb: let Wine manage its windows itself. Set on every
  # start, also in a prefix that ctest's runner created on its own.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$WINE_ENV_LOG" 2>&1 \
    || { _wine_env_fail "could not set up the Wine prefix $WINEPREFIX"; return 1; }
}

wine_env_stop() {
  if [ -n "$_started_wineserver" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$_started_xvfb" ]; then kill "$_started_xvfb" 2>/dev/null || true; wait "$_started_xvfb" 2>/dev/null || true; fi
}
