#!/usr/bin/env bash
# build-liblzma-mingw.sh: builds the full static liblzma (encoders too, Win32
# threads) for x86_64-w64-mingw32 from the xz-utils source package named in
# liblzma-version.sh, for the builder and the Windows tests, into $lzma_mingw.
# Cached: does nothing when it is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
. "$top/scripts/liblzma-version.sh"
prefix=$lzma_mingw
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/lib/cmake/liblzma/liblzma-config.cmake" ]; then exit 0; fi
"$top/scripts/fetch-xz-utils.sh"
echo "build-liblzma: liblzma $lzma_version for Windows (full) into $prefix"
build=$prefix.build
rm -rf "$build" "$prefix"
log=$prefix.log
: >"$log"
step_log "$log"
cmake -S "$lzma_src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DXZ_NLS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >>"$log" 2>&1
cmake --build "$build" --target liblzma -j2 >>"$log" 2>&1
cmake --install "$build" --component liblzma_Development >>"$log" 2>&1
test -f "$prefix/lib/liblzma.a"
rm -rf "$build"
