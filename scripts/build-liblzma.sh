#!/usr/bin/env bash
# build-liblzma.sh VARIANT: builds one static liblzma from the xz-utils source
# package named in liblzma-version.sh, into its cached folder under build/deps.
# Cached: does nothing when that build is already there. The variants:
#   mingw           the full library (encoders too, Win32 threads) for
#                   x86_64-w64-mingw32: the builder and the Windows tests
#   mingw-decoders  the stub's: decoders only, built for speed (see below)
#   native          this machine's (position-independent, POSIX threads): the
#                   native tree, the benchmarks and the fuzz targets. Debian's
#                   own liblzma-dev stays installed: bsdtar and Python use it,
#                   and the benchmarks keep it as a second reference.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
. "$top/scripts/liblzma-version.sh"
variant=${1:?usage: build-liblzma.sh mingw|mingw-decoders|native}
case $variant in
  mingw) prefix=$lzma_mingw; what="for Windows (full)"; marker=lib/cmake/liblzma/liblzma-config.cmake ;;
  mingw-decoders) prefix=$lzma_mingw_decoders; what="for the stub (decoders only)"; marker=include/lzma.h ;;
  native) prefix=$lzma_native; what="for this machine"; marker=lib/cmake/liblzma/liblzma-config.cmake ;;
  *) echo "build-liblzma: unknown variant '$variant' (mingw, mingw-decoders or native)" >&2; exit 2 ;;
esac
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/$marker" ]; then exit 0; fi
"$top/scripts/fetch-xz-utils.sh"
echo "build-liblzma: liblzma $lzma_version $what into $prefix"
build=$prefix.build
rm -rf "$build" "$prefix"
log=$prefix.log
: >"$log"
step_log "$log"

cmake_build() {
  cmake -S "$lzma_src" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DXZ_NLS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >>"$log" 2>&1
  cmake --build "$build" --target liblzma -j2 >>"$log" 2>&1
  cmake --install "$build" --component liblzma_Development >>"$log" 2>&1
}

case $variant in
  mingw) cmake_build -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" ;;
  native) cmake_build -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib ;;
  mingw-decoders)
    # Decoding is nearly the whole cost of an install on Windows, so the decoder
    # is built for speed, not size: no --enable-small (its LZMA loop and bitwise
    # CRC run at about half speed). The CRC options stay at their defaults, so
    # CRC32 and CRC64 pick the carry-less-multiply code at run time when the
    # processor has it. Threads stay on (Win32 "vista" API, no winpthread): the
    # reader decodes on more than one thread. The lzip and MicroLZMA decoders
    # are never used by a 7z reader.
    mkdir -p "$build"
    ( cd "$build" && "$lzma_src/configure" -q --host=x86_64-w64-mingw32 \
        --prefix="$prefix" --disable-shared --enable-static \
        --disable-encoders --disable-microlzma --disable-lzip-decoder \
        --enable-threads=vista --disable-nls \
        --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
        --disable-lzma-links --disable-scripts --disable-doc \
        CFLAGS="-O2 -ffunction-sections" >>"$log" 2>&1
      make -s -C src/liblzma -j2 >>"$log" 2>&1
      make -s -C src/liblzma install >>"$log" 2>&1 ) ;;
esac
test -f "$prefix/lib/liblzma.a"
rm -rf "$build"
