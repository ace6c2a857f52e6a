#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix (ctest's emulator).
# The program's output goes through a file rather than straight to the caller's
# pipe: Windows processes it starts (a package a test launched, Wine's own
# helpers) inherit its Unix descriptors, and one that lingers would otherwise
# keep ctest waiting on the pipe long after the test itself has ended.
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-${BUILD_ROOT:-$top/build}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
wine "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
exit $status
