#!/usr/bin/env bash
# Builds the native libFuzzer targets with ASan and UBSan and runs each one
# briefly (FUZZ_SECONDS each, default 30) from its seed corpus. New inputs go to
# a work corpus in the build tree; the seed corpus in the repository is only read.
# Usage: scripts/fuzz.sh [target...]   (default: all targets)
# Each target is one block below: its sources and its seed corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$top/build}/fuzz
seconds=${FUZZ_SECONDS:-30}
mkdir -p "$build"
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$top")

run_target() {
  local name=$1 corpus=$2
  shift 2
  echo "fuzz: building $name"
  clang++ "${flags[@]}" "$@" -o "$build/$name"
  mkdir -p "$build/corpus-$name"
  echo "fuzz: running $name for ${seconds}s"
  (cd "$build" && "./$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
     "corpus-$name" "$corpus" 2>&1 | tail -n 12)
}

wanted=("$@")
selected() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local t
  for t in "${wanted[@]}"; do [ "$t" = "$1" ] && return 0; done
  return 1
}

# Config text parser and UTF-8 decoder.
if selected config_fuzz; then
  run_target config_fuzz "$top/fuzz/corpus/config" \
    "$top/fuzz/config_fuzz.cpp" "$top/driver/ConfigText.cpp" "$top/driver/Utf8.cpp" \
    "$top/base/Strings.cpp" "$top/base/Text.cpp"
fi
