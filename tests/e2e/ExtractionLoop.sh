#!/usr/bin/env bash
# ExtractionLoop.sh [RUNS]: runs the extraction's end-to-end tests RUNS times
# (default 200) in one Wine session and reports every run that failed, hung or
# crashed. A soak test for races between the worker and the dialog; not part of
# CI. Needs a built tree: BUILD_ROOT=/path/to/build tests/e2e/ExtractionLoop.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_ROOT:-$top/build}
runs=${1:-200}
exe="$build/win/tests/e2e/e2e_extraction_tests.exe"
[ -f "$exe" ] || { echo "missing $exe (build the Windows tree first)" >&2; exit 2; }
log=${LOOP_LOG:-$build/extraction-loop.log}
. "$top/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start
: >"$log"
passed=0; failed=0; hung=0; crashed=0
for i in $(seq 1 "$runs"); do
  start=$(date +%s)
  # Four minutes is far beyond a normal run (well under a minute): a run that
  # needs it is counted as hung and killed.
  timeout -k 10 240 wine "$exe" --gtest_brief=1 >"$log.run" 2>&1
  rc=$?
  secs=$(( $(date +%s) - start ))
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1)); verdict=passed
  elif [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    hung=$((hung + 1)); verdict=HUNG
  elif [ $rc -eq 1 ]; then
    failed=$((failed + 1)); verdict=FAILED
  else
    crashed=$((crashed + 1)); verdict="CRASHED (exit $rc)"
  fi
  echo "run $i: $verdict in ${secs}s" >>"$log"
  [ "$verdict" = passed ] || cat "$log.run" >>"$log"
  echo "run $i/$runs: $verdict (${secs}s) passed=$passed failed=$failed hung=$hung crashed=$crashed"
done
rm -f "$log.run"
echo "total: $runs runs, passed=$passed failed=$failed hung=$hung crashed=$crashed" | tee -a "$log"
[ $((failed + hung + crashed)) -eq 0 ]
