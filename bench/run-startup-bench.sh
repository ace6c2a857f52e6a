#!/usr/bin/env bash
# run-startup-bench.sh [PAIRS]
# Builds startup_bench in $BUILD_ROOT/win and runs it under Wine (prefix and
# wineserver of scripts/with-wine.sh): the stub's added start-up cost.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
cmake --build "$root/win" --target startup_bench >/dev/null
BUILD_ROOT=$root "$top/scripts/with-wine.sh" wine "$root/win/bench/startup_bench.exe" "${1:-20}"
