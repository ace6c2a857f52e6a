#!/usr/bin/env bash
# The test command: installs what is missing, builds both trees, then runs the
# native tests directly and the Windows tests under Wine (with Xvfb when no
# display is set).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
build=${BUILD_ROOT:-$top/build}
"$top/scripts/build.sh"
. "$top/scripts/wine-env.sh"
trap wine_env_stop EXIT
step_log "$WINE_ENV_LOG"
wine_env_start
step_log ""
status=0
echo "== fuzz targets, briefly (FUZZ_SECONDS=${FUZZ_SECONDS:-30} each)"
FUZZ_SECONDS=${FUZZ_SECONDS:-30} "$top/scripts/fuzz.sh" || status=1
echo "== native tests"
ctest --test-dir "$build/native" --output-on-failure -j2 || status=1
echo "== Windows tests (under Wine)"
ctest --test-dir "$build/win" --output-on-failure -j2 || status=1
echo "== the .deb package, unpacked and used alone"
"$top/scripts/test-package.sh" || status=1
exit $status
