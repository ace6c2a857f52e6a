#!/usr/bin/env bash
# fault-disk-full.sh TEST_EXE: runs the disk-full row of docs/reliability.md.
# Mounts a 2 MiB tmpfs, hands it to the test (FAULT_FULL_TMP, as a Z:\ path)
# so that the installer's TMP lies on it, and unmounts it afterwards. Needs
# root: without it (or when mounting fails) it exits 77, which ctest counts as
# skipped. Example:
#   BUILD_ROOT=$PWD/build scripts/fault-disk-full.sh build/win/tests/e2e/e2e_fault_disk_tests.exe
# Under ctest (scripts/test.sh) Wine is already set up; run alone it sets Wine
# up itself through with-wine.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:?usage: fault-disk-full.sh TEST_EXE}
if [ "$(id -u)" != 0 ]; then
  echo "fault-disk-full: needs root to mount a tmpfs; skipped"
  exit 77
fi
dir=$(mktemp -d /tmp/fault-disk.XXXXXX)
if ! mount -t tmpfs -o size=2m tmpfs "$dir"; then
  rmdir "$dir"
  echo "fault-disk-full: cannot mount a tmpfs here; skipped"
  exit 77
fi
cleanup() {
  umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || true
  rmdir "$dir" 2>/dev/null || true
}
trap cleanup EXIT
export FAULT_FULL_TMP="Z:${dir//\//\\}"
if [ -n "${DISPLAY:-}" ]; then
  "$top/scripts/wine-run.sh" "$exe"
else
  "$top/scripts/with-wine.sh" "$top/scripts/wine-run.sh" "$exe"
fi
