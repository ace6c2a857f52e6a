#!/usr/bin/env bash
# fault-cancel-storm.sh TEST_EXE [RUNS] [SEED]: the long form of the Cancel row
# of docs/reliability.md: RUNS (default 200) installer runs in a row, each with
# Cancel pressed after a random delay and the abort confirmed. ctest runs the
# same test with 20. Prints the tally of outcomes. Example:
#   BUILD_ROOT=$PWD/build scripts/fault-cancel-storm.sh build/win/tests/e2e/e2e_fault_tests.exe
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:?usage: fault-cancel-storm.sh TEST_EXE [RUNS] [SEED]}
export FAULT_CANCEL_RUNS=${2:-200}
export FAULT_CANCEL_SEED=${3:-20261214}
filter=--gtest_filter=FaultConcurrency.CancelAtRandomMomentsNeverHangsOrLeavesAFolder
if [ -n "${DISPLAY:-}" ]; then
  "$top/scripts/wine-run.sh" "$exe" "$filter"
else
  "$top/scripts/with-wine.sh" "$top/scripts/wine-run.sh" "$exe" "$filter"
fi
