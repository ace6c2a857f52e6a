#!/usr/bin/env bash
# build-liblzma-mingw-small.sh PREFIX
# Builds the stub's liblzma for x86_64-w64-mingw32: decoders only, size-optimised
# (--enable-small), Win32 threads, static, from the same Debian xz-utils source
# as build-liblzma-mingw.sh (the full library with encoders stays for the
# builder and the tests). Installs lib/liblzma.a and include/ under PREFIX.
# Cached: does nothing when PREFIX holds it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1")
if [ -f "$prefix/lib/liblzma.a" ] && [ -f "$prefix/include/lzma.h" ]; then exit 0; fi
srcroot="$prefix/../src"
"$here/fetch-source.sh" xz-utils "$srcroot"
build="$prefix/../liblzma-small-build"
rm -rf "$build"
mkdir -p "$build"
# Threads stay on (Win32 "vista" API, no winpthread): the size-optimised CRC
# tables are built on first use behind a once-flag, and the reader decodes on
# more than one thread.
( cd "$build" && "$srcroot/xz-utils/configure" -q --host=x86_64-w64-mingw32 \
    --prefix="$prefix" --disable-shared --enable-static --enable-small \
    --disable-encoders --enable-threads=vista --disable-nls \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
    --disable-lzma-links --disable-scripts --disable-doc \
    CFLAGS="-Os -ffunction-sections" >/dev/null
  make -s -C src/liblzma -j2 >/dev/null
  make -s -C src/liblzma install >/dev/null )
test -f "$prefix/lib/liblzma.a"
