#!/usr/bin/env bash
# with-wine.sh COMMAND...: runs COMMAND with the project's Wine prefix, a display
# and a persistent wineserver, and stops what it started afterwards.
# Example: BUILD_ROOT=$PWD/build scripts/with-wine.sh ctest --test-dir build/win -R Path
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
. "$top/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start
"$@"
