#!/usr/bin/env bash
# The decode-ahead's, the writer pool's and the tree removal's locking, checked
# by clang's thread-safety analysis: every portable source of the reader core,
# the pool and fs/TreeRemoval.cpp is compiled (syntax only, a few seconds) with
# its warnings as errors, so a field read without the lock that guards it fails
# the build. scripts/build.sh runs it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/liblzma-version.sh"
sources=()
for f in "$top"/archive/*.cpp; do
  [ "$(basename "$f")" = ThreadsWin32.cpp ] || sources+=("$f")
done
sources+=("$top/extraction/WriterPool.cpp" "$top/tests/extraction/WriterPoolTest.cpp")
sources+=("$top/fs/TreeRemoval.cpp")
clang++ -std=c++17 -fsyntax-only -Wthread-safety -Werror=thread-safety -I"$top" \
  -isystem "$lzma_native/include" "${sources[@]}"
echo "thread-safety: clean"
