#!/usr/bin/env bash
# The main job, end to end on a fresh machine: installs what is needed, builds the
# stub and the installer builder (scripts/build.sh), compiles the sample package
# (a real Windows Installer package, examples/sample/msi) with wixl, builds the
# sample installer from examples/sample/payload plus that package, runs it under
# Wine (Xvfb, a virtual desktop) while a second Windows program watches its
# windows, and shows what happened: the windows, the exit code, that Windows
# Installer installed the sample, that the temporary folder is gone, and a
# screenshot of the progress dialog. Everything lands in $BUILD_ROOT/demo.
#
# DEMO_CONFIG=FILE builds the installer with that config text (for example
# examples/sample/config.txt); by default there is none and the stub's built-in
# settings apply. DEMO_SKIP_BUILD=1 reuses the trees already built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
build=${BUILD_ROOT:-$top/build}
export BUILD_ROOT=$build
demo=$build/demo

if [ -z "${DEMO_SKIP_BUILD:-}" ]; then
  echo "== building (scripts/build.sh)"
  "$top/scripts/build.sh"
fi
stub=$build/win/driver/installer-stub.exe
builder=$build/native/tools/installer-builder
watcher=$build/win/tools/demo-watcher.exe
for f in "$stub" "$builder" "$watcher"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "demo: missing $f (did the build fail?)" >&2; exit 1; }
done

echo "== sample payload and package"
rm -rf "$demo"
mkdir -p "$demo/payload" "$demo/shots"
cp -R "$top/examples/sample/payload/." "$demo/payload/"
package="Install Korvane Render Node v19.0.msi"
step_log "$demo/wixl.log"
(cd "$top/examples/sample/msi" && wixl -a x64 -o "$demo/payload/$package" KorvaneRenderNode.wxs 2>"$demo/wixl.log")
step_log ""
ls -l "$demo/payload"

echo "== building the installer"
config_args=()
if [ -n "${DEMO_CONFIG:-}" ]; then config_args=(--config "$DEMO_CONFIG"); fi
"$builder" build --stub "$stub" --payload "$demo/payload" "${config_args[@]}" --out "$demo/KorvaneRenderNode-Setup.exe"
"$builder" list "$demo/KorvaneRenderNode-Setup.exe" | tee "$demo/listing.txt"

echo "== running it under Wine"
# A prefix of the demo's own, fresh each time, so that the installation seen at
# the end is this run's.
export WINEPREFIX=$demo/wineprefix
. "$top/scripts/wine-env.sh"
trap wine_env_stop EXIT
step_log "$WINE_ENV_LOG"
wine_env_start
# A virtual desktop: Wine draws the title bars itself, so the screenshot shows them.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >>"$WINE_ENV_LOG" 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >>"$WINE_ENV_LOG" 2>&1
# A new wineserver takes the desktop settings.
wineserver -k >>"$WINE_ENV_LOG" 2>&1 || true
wineserver -w >>"$WINE_ENV_LOG" 2>&1
wineserver -p </dev/null >>"$WINE_ENV_LOG" 2>&1
wine cmd /c exit </dev/null >>"$WINE_ENV_LOG" 2>&1 || true
step_log "$demo/watcher.log"

win() { winepath -w "$1" 2>/dev/null; }
mkdir -p "$demo/tmp"
# Takes the screenshot when the watcher asks for it (progress dialog on screen,
# extraction paused).
(
  for _ in $(seq 1200); do
    if [ -f "$demo/shots/shot-request" ]; then
      xwd -root -display "$DISPLAY" | convert xwd:- png:"$demo/screenshot.png"
      touch "$demo/shots/shot-done"
      exit 0
    fi
    sleep 0.1
  done
) &
shooter=$!
set +e
wine "$watcher" "$(win "$demo/KorvaneRenderNode-Setup.exe")" "$(win "$demo/tmp")" "$(win "$demo/shots")" \
  </dev/null | tee "$demo/watcher.log"
exit_code=${PIPESTATUS[0]}
set -e
kill "$shooter" 2>/dev/null || true
wait "$shooter" 2>/dev/null || true

echo "== what happened"
status=0
echo "installer exit code: $exit_code"
[ "$exit_code" = 0 ] || status=1
installed="$WINEPREFIX/drive_c/Program Files/Korvane/Render Node"
if [ -f "$installed/render-node.ini" ]; then
  echo "Windows Installer installed the sample into C:\\Program Files\\Korvane\\Render Node:"
  ls -l "$installed" | sed 's/^/  /'
else
  echo "NOT installed: $installed/render-node.ini is missing"
  status=1
fi
if wine reg query 'HKLM\Software\Korvane\Render Node' /v Version 2>/dev/null | grep -q '19.0.0.59'; then
  echo "registry: HKLM\\Software\\Korvane\\Render Node Version = 19.0.0.59"
else
  echo "registry value written by the package is missing"
  status=1
fi
if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | grep -q 'Korvane Render Node'; then
  echo "Windows Installer lists \"Korvane Render Node\" among the installed products"
fi
if [ -z "$(ls -A "$demo/tmp")" ]; then
  echo "temporary folder: removed (TMP $demo/tmp is empty again)"
else
  echo "left in TMP: $(ls -A "$demo/tmp")"
  status=1
fi
if [ -f "$demo/screenshot.png" ]; then
  echo "screenshot of the progress dialog: $demo/screenshot.png"
else
  echo "no screenshot was taken (the progress dialog was not seen)"
fi
echo "watcher log: $demo/watcher.log; Wine's start: $WINE_ENV_LOG"
[ $status = 0 ] && echo "DEMO OK" || echo "DEMO FAILED"
exit $status
