#!/usr/bin/env bash
# Builds both trees: build/win (the stub, Windows tests, Windows builder) and
# build/native (portable parts, native tests, native builder, benchmarks).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# BUILD_ROOT lets several people (or CI) keep separate build trees; default build/.
build=${BUILD_ROOT:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build-liblzma-mingw.sh" "$top/build/deps/liblzma"
"$top/scripts/build-liblzma-mingw-small.sh" "$top/build/deps/liblzma-small"
cmake -S "$top" -B "$build/win" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -Dliblzma_DIR="$top/build/deps/liblzma/lib/cmake/liblzma" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$top/scripts/wine-run.sh" >/dev/null
cmake --build "$build/win"
cmake -S "$top" -B "$build/native" -G Ninja >/dev/null
cmake --build "$build/native"
