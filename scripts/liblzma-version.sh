# Sourced by the build and fuzz scripts (and read by CMakeLists.txt): which
# xz-utils source package our liblzma builds come from, and where they are cached.
# The version is part of every cached folder's name, so a cache of another
# version is never taken for this one.
xz_suite=trixie
xz_source_version=5.8.1-1+deb13u1
lzma_version=${xz_source_version%%-*}
lzma_deps=${top:?}/build/deps
lzma_src=$lzma_deps/src/xz-utils-$xz_source_version
lzma_mingw=$lzma_deps/liblzma-$lzma_version-mingw
lzma_mingw_decoders=$lzma_deps/liblzma-$lzma_version-mingw-decoders
lzma_native=$lzma_deps/liblzma-$lzma_version-native
