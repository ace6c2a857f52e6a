#!/usr/bin/env bash
# The decode-ahead's, the writer pool's and the tree removal's locking, checked
# by clang's thread-safety analysis: every portable source of the reader core,
# the pool and fs/TreeRemoval.cpp is compiled (syntax only, a few seconds) with
# its warnings as errors, so a field read without the lock that guards it fails
# the build, and so does a reservation that gives back under the decode-ahead's
# lock. scripts/build.sh runs it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/liblzma-version.sh"
sources=()
sources+=("$top"/archive/*.cpp "$top/base/ThreadsPosix.cpp")
sources+=("$top/extraction/WriterPool.cpp" "$top/tests/extraction/WriterPoolTest.cpp")
sources+=("$top/fs/TreeRemoval.cpp")
clang++ -std=c++17 -fsyntax-only -Wthread-safety -Werror=thread-safety -I"$top" \
  -isystem "$lzma_native/include" "${sources[@]}"
# And the trap the analysis exists for must stay caught: a reservation that
# gives back, or dies, under the budget's lock (it would wait for itself).
trap_check() {
  local body=$1 out
  if out=$(printf '#include "archive/AheadBudget.h"\nvoid Trap(AheadBudget& budget, Reservation& held) {\n%s\n}\n' "$body" |
    clang++ -std=c++17 -fsyntax-only -Wthread-safety -Werror=thread-safety -I"$top" -x c++ - 2>&1); then
    echo "thread-safety: not rejected: $body" >&2
    exit 1
  fi
  grep -q "while mutex 'gAheadLock' is held" <<<"$out" || { echo "$out" >&2; exit 1; }
}
trap_check '  BudgetLock lock(budget);
  held.Reset();'
trap_check '  (void)held;
  BudgetLock lock(budget);
  Reservation room;
  budget.TakeLocked(nullptr, Account::kOutput, 1, room);'
echo "thread-safety: clean"
