#!/usr/bin/env bash
# build-liblzma-mingw.sh PREFIX
# Builds a static liblzma for x86_64-w64-mingw32 from Debian's xz-utils source
# package and installs it under PREFIX. Cached: does nothing when PREFIX holds it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1")
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/lib/cmake/liblzma/liblzma-config.cmake" ]; then exit 0; fi
srcroot="$prefix/../src"
"$here/fetch-source.sh" xz-utils "$srcroot"
build="$prefix/../liblzma-build"
rm -rf "$build"
cmake -S "$srcroot/xz-utils" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" --target liblzma >/dev/null
cmake --install "$build" --component liblzma_Development >/dev/null
test -f "$prefix/lib/liblzma.a"
