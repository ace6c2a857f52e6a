#!/usr/bin/env bash
# The README's commands name the step that failed and the log to read, instead
# of ending silently under set -e. Each case forces one step to fail with a
# fake tool first on PATH (or a fake build tree) and checks the messages.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/step-failure.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# fake NAME STATUS: a tool on the fake PATH that prints nothing and exits STATUS.
mkdir -p "$work/bin"
fake() { printf '#!/bin/sh\nexit %s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }

# A build tree whose stub, watcher and builder exist; the builder is a fake that
# exits with $BUILDER_STATUS (and writes the installer it is asked for).
root=$work/root
mkdir -p "$root/win/driver" "$root/win/tools" "$root/native/tools"
: >"$root/win/driver/installer-stub.exe"
: >"$root/win/tools/demo-watcher.exe"
cat >"$root/native/tools/installer-builder" <<'SH'
#!/bin/sh
[ "${BUILDER_STATUS:-0}" = 0 ] || exit "$BUILDER_STATUS"
while [ $# -gt 1 ]; do [ "$1" = --out ] && : >"$2"; shift; done
exit 0
SH
chmod +x "$root/native/tools/installer-builder"

# expect NAME EXIT_WANTED PATTERN... -- COMMAND...: runs COMMAND, checks that it
# fails and that its output holds every PATTERN (grep -E).
expect() {
  local name=$1 patterns=()
  shift
  while [ "$1" != "--" ]; do patterns+=("$1"); shift; done
  shift
  local out=$work/$name.out status=0
  "$@" >"$out" 2>&1 </dev/null || status=$?
  local ok=1 p
  [ "$status" != 0 ] || { echo "FAIL $name: exited 0"; ok=0; }
  for p in "${patterns[@]}"; do
    grep -Eq -- "$p" "$out" || { echo "FAIL $name: no line matching: $p"; ok=0; }
  done
  if [ $ok = 1 ]; then echo "ok   $name"; else failures=$((failures + 1)); sed 's/^/     | /' "$out" | tail -n 15; fi
}

expect demo-builder-fails \
  'demo\.sh: step failed: "\$builder" build .*\(line [0-9]+ of demo\.sh, exit status 3\)' \
  -- env BUILD_ROOT="$root" DEMO_SKIP_BUILD=1 BUILDER_STATUS=3 bash "$top/scripts/demo.sh"

fake Xvfb 1
expect demo-display-fails \
  'wine-env: Xvfb did not start \(log: .*/demo/wine-start\.log\)' \
  'demo\.sh: step failed: wine_env_start \(line [0-9]+ of demo\.sh' \
  'demo\.sh: log to read: .*/demo/wine-start\.log' \
  -- env -u DISPLAY PATH="$work/bin:$PATH" BUILD_ROOT="$root" DEMO_SKIP_BUILD=1 bash "$top/scripts/demo.sh"
rm -f "$work/bin/Xvfb"

fake cmake 1
expect test-build-fails \
  'build(-liblzma-[a-z-]+)?\.sh: step failed: cmake ' \
  'test\.sh: step failed: "\$top/scripts/build\.sh" \(line [0-9]+ of test\.sh, exit status 1\)' \
  -- env PATH="$work/bin:$PATH" BUILD_ROOT="$root" bash "$top/scripts/test.sh"

echo "$((3 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
