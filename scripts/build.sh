#!/usr/bin/env bash
# Builds both trees: build/win (the stub, Windows tests, Windows builder) and
# build/native (portable parts, native tests, native builder, benchmarks).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
# BUILD_ROOT lets several people (or CI) keep separate build trees; default build/.
build=${BUILD_ROOT:-$top/build}
"$top/scripts/setup.sh"
. "$top/scripts/liblzma-version.sh"
"$top/scripts/build-liblzma.sh" mingw
"$top/scripts/build-liblzma.sh" mingw-decoders
"$top/scripts/build-liblzma.sh" native
cmake -S "$top" -B "$build/win" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -Dliblzma_DIR="$lzma_mingw/lib/cmake/liblzma" -DLIBLZMA_SMALL_PREFIX="$lzma_mingw_decoders" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$top/scripts/wine-run.sh" >/dev/null
cmake --build "$build/win"
# The native tree installs and packages the builder together with the stub the
# Windows tree just built (INSTALLER_STUB_EXE; see tools/CMakeLists.txt).
cmake -S "$top" -B "$build/native" -G Ninja -Dliblzma_DIR="$lzma_native/lib/cmake/liblzma" \
  -DINSTALLER_STUB_EXE="$build/win/driver/installer-stub.exe" >/dev/null
cmake --build "$build/native"
# The decode-ahead's lock annotations, checked by clang (a few seconds).
"$top/scripts/thread-safety.sh"
