#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix (ctest's emulator).
# The program's output goes through a file rather than straight to the caller's
# pipe: Windows processes it starts (a package a test launched, Wine's own
# helpers) inherit its Unix descriptors, and one that lingers would otherwise
# keep ctest waiting on the pipe long after the test itself has ended.
#
# A test program that fails before it prints GoogleTest's first line never ran
# a test: Wine itself failed to start it (seen rarely on a busy machine). Such a
# run is started once more, after its output and a note. A test that has
# started is never run again, so a failing test still fails.
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-${BUILD_ROOT:-$top/build}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT

run() {
  wine "$@" </dev/null >"$out" 2>&1
  status=$?
  cat "$out"
}

run "$@"
case " $* " in
  *" --gtest_filter="*)
    if [ "$status" -ne 0 ] && ! grep -q "^Running main() from" "$out"; then
      echo "wine-run: $1 did not start under Wine (exit status $status, no test output); starting it once more"
      run "$@"
    fi
    ;;
esac
exit $status
