// The decode-ahead's budget without threads: its one rule over the accounts,
// the reservations that give back when they die, and the paces that bound the
// output ahead and the decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "archive/AheadBudget.h"

namespace {

const uint64_t kMiB = 1 << 20;
const uint64_t kChunk = AheadBudget::kChunkSize;

// What a caller taking `mbPerSecond` MB/s takes in the lead time.
uint64_t Lead(uint64_t mbPerSecond) { return mbPerSecond * AheadPace::kLeadMicroseconds; }

// Paces in MB/s, measured over `micros` of each side's work (a second unless said).
void Paces(AheadBudget& budget, uint64_t takenPerSecond, uint64_t decodedPerSecond, uint64_t micros = 1000000) {
  BudgetLock lock(budget);
  if (takenPerSecond) budget.NoteTakenLocked(takenPerSecond * micros, micros);
  if (decodedPerSecond) budget.NoteDecodedLocked(decodedPerSecond * micros, micros);
}

bool Admits(AheadBudget& budget, const AheadBudget::Ask& ask) {
  BudgetLock lock(budget);
  return budget.Admits(ask);
}

Reservation Take(AheadBudget& budget, const AheadBudget::Unit* unit, Account account, uint64_t amount) {
  Reservation held;
  BudgetLock lock(budget);
  budget.TakeLocked(unit, account, amount, held);
  return held;
}

TEST(AheadBudget, TheUnitBeingReadIsRefusedOnlyBeyondItsRoom) {
  AheadBudget budget({2 * kMiB, 1u << 30, 4});
  AheadBudget::Unit current, ahead;
  Reservation rings = Take(budget, &ahead, Account::kRings, kMiB);
  {
    BudgetLock lock(budget);
    budget.SetCurrentLocked(&current);
  }
  // The limit is taken by the rings and the room: nothing more ahead, but the
  // unit being read queues its four chunks.
  EXPECT_FALSE(Admits(budget, {&ahead, 0, kChunk, 0}));
  Reservation queued[4];
  for (Reservation& chunk : queued) {
    ASSERT_TRUE(Admits(budget, {&current, 0, kChunk, 0}));
    chunk = Take(budget, &current, Account::kOutput, kChunk);
  }
  EXPECT_FALSE(Admits(budget, {&current, 0, kChunk, 0}));
  queued[0].Reset();
  EXPECT_TRUE(Admits(budget, {&current, 0, kChunk, 0}));
  // A moved reservation gives back once, from where it went.
  Reservation moved = std::move(queued[1]);
  queued[1].Reset();
  EXPECT_EQ(budget.PeakHeld(), 2 * kMiB);
  {
    BudgetLock lock(budget);
    budget.SetCurrentLocked(nullptr);
  }
  rings.Reset();
  moved.Reset();
  queued[2].Reset();
  queued[3].Reset();
  // All given back: a unit ahead may fill what the limit leaves beside the
  // room again, in one share (no unit ahead decodes).
  for (uint64_t held = 0; held + kChunk <= kMiB; held += kChunk) {
    EXPECT_TRUE(Admits(budget, {&ahead, 0, held + kChunk, 0})) << held;
  }
  EXPECT_FALSE(Admits(budget, {&ahead, 0, kMiB + kChunk, 0}));
}

// The caller's pace bounds the output ahead and the decoders: a slow caller
// (a writer of many files) is kept busy by few, a fast one by all of them.
TEST(AheadBudget, TheCallersPaceBoundsTheOutputAheadAndTheDecoders) {
  struct Case {
    const char* name;
    uint64_t taken, decoded;  // MB/s, 0: not measured
    uint64_t outputAhead;     // most a unit ahead may queue, alone
    uint32_t decoders;        // that may run at once
    uint64_t micros = 1000000;  // of work the paces were measured over
  } cases[] = {
      {"nothing measured yet", 0, 0, AheadBudget::kMinOutputAhead, 2},
      {"a caller a tenth as fast as a decoder", 1, 10, AheadBudget::kMinOutputAhead, 2},
      {"a caller as fast as a decoder", 100, 100, Lead(100), 2},
      {"a caller two and a half decoders fast", 250, 100, Lead(250), 4},
      {"a caller faster than every decoder", 100000, 100, 1000 * kMiB - AheadBudget::kCurrentQueue, 8},
      // One big file through the page cache: its first 20 ms say it wants a
      // lead time's worth at once, not the 10 MB it took so far.
      {"a fast caller measured for less than the lead", 500, 100, Lead(500), 6, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AheadBudget budget({1000 * kMiB, 1u << 30, 8});
    Paces(budget, c.taken, c.decoded, c.micros);
    AheadBudget::Unit unit;
    uint64_t most = 0;
    for (uint64_t bytes = kChunk; bytes <= 1000 * kMiB; bytes += kChunk) {
      if (Admits(budget, {&unit, 0, bytes, 0})) most = bytes;
    }
    EXPECT_EQ(most, c.outputAhead / kChunk * kChunk);
    Reservation decoders[9];
    uint32_t started = 0;
    while (started < 9 && Admits(budget, {nullptr, kChunk, 0, kMiB})) {
      decoders[started] = Take(budget, nullptr, Account::kDecoders, 1);
      started++;
    }
    EXPECT_EQ(started, c.decoders);
  }
}

// Output already queued ahead up to what the caller will use soon: another
// unit would only wait, so none starts; nor beyond the dictionary budget.
TEST(AheadBudget, AStartWaitsForOutputToBeUsedAndForDictionaryRoom) {
  AheadBudget budget({64 * kMiB, 16 * kMiB, 8});
  Paces(budget, 20, 100);
  const uint64_t wanted = std::max(Lead(20), AheadBudget::kMinOutputAhead);
  AheadBudget::Unit done;
  EXPECT_TRUE(Admits(budget, {nullptr, kMiB, 0, 16 * kMiB}));
  EXPECT_FALSE(Admits(budget, {nullptr, kMiB, 0, 16 * kMiB + 1}));
  Reservation dictionary = Take(budget, nullptr, Account::kDictionaries, 8 * kMiB);
  EXPECT_FALSE(Admits(budget, {nullptr, kMiB, 0, 9 * kMiB}));
  Reservation queued = Take(budget, &done, Account::kOutput, wanted - 1);
  EXPECT_TRUE(Admits(budget, {nullptr, kMiB, 0, 0}));
  Reservation more = Take(budget, &done, Account::kOutput, 1);
  EXPECT_FALSE(Admits(budget, {nullptr, kMiB, 0, 0}));
  more.Reset();
  queued.Reset();
  dictionary.Reset();
  EXPECT_TRUE(Admits(budget, {nullptr, kMiB, 0, 16 * kMiB}));
}

}  // namespace
