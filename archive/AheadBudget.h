#pragma once
// The decode-ahead's one lock and every account of what it holds, with the one
// rule that decides whether a unit may start and whether a unit's output may
// queue (Admits). The scheduler and the workers ask; they never count: what is
// held is the sum of the live reservations, each giving its amount back when it
// dies, so no account can drift from what is alive.
//
// Accounts, each also kept by unit:
// - rings: the feed rings of the running units, from the check that lets a
//   unit start until its decoder is freed;
// - output: the decoded chunks queued or lent to the caller, and each one a
//   decoder is filling;
// - dictionaries: those of the running decoders, on a thread or in place;
// - decoders: the units decoding, the one being read included.
// Rings and output stay within the limit, of which the unit being read may
// always queue kCurrentQueue (its room, which the others keep free); the
// dictionaries stay within their budget, the decoders within their count.
//
// The output of the units ahead is also bounded by what the caller will use
// soon, and the decoders by the number that keep up with it: both come from
// the paces measured as the extraction runs (AheadPace.h). A caller slower than
// the decoders finds the next units' output queued, and the rest not decoded
// yet, instead of decoded and waiting in memory.
#include <cstddef>
#include <cstdint>

#include "archive/AheadPace.h"
#include "base/ThreadSafety.h"
#include "base/Threads.h"

// For the compiler only: holding a budget's lock, whichever budget (a thread
// never holds two). The fields the lock guards and the functions that need it
// name this one capability: the compiler cannot tell that a unit's, a ring's
// and a reservation's budget are the same object, and a reservation must not
// give back (nor die) while the lock is held, since it takes the lock itself
// and would wait for itself. So such code is rejected at compile time
// (scripts/thread-safety.sh). BudgetLock takes the lock and the role.
class CAPABILITY("mutex") AheadLockRole {};
extern AheadLockRole gAheadLock;

enum class Account { kRings, kOutput, kDictionaries, kDecoders };

class Reservation;

class AheadBudget {
 public:
  static constexpr uint64_t kChunkSize = 1 << 18;
  // The unit being read may always queue this much (four chunks).
  static constexpr uint64_t kCurrentQueue = 4 * kChunkSize;
  // The output ahead allowed however slow the caller (and before its pace is
  // known): two small folders, or half a segment.
  static constexpr uint64_t kMinOutputAhead = 32 * kChunkSize;

  // One unit's part of each account, which the rule reads, and its place in
  // the order of output among the units that queue (JoinLocked). Only the
  // budget changes it, under its lock.
  class Unit {
   public:
    Unit() = default;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

   private:
    friend class AheadBudget;
    uint64_t held_[4] = {0, 0, 0, 0};
    Unit* next_ = nullptr;
    Unit* previous_ = nullptr;
    bool joined_ = false;
  };

  struct Settings {
    uint64_t limit;         // rings and output
    uint64_t dictionaries;  // of the decoders, for one beyond the first to start
    uint32_t decoders;      // at once, the one being read included
  };

  // What a unit asks for: to start ahead (its rings, its dictionary, a
  // decoder), or to queue a chunk more.
  struct Ask {
    const Unit* unit;
    uint64_t rings;
    uint64_t output;
    uint64_t dictionary;
  };

  explicit AheadBudget(const Settings& settings);
  ~AheadBudget() = default;
  AheadBudget(const AheadBudget&) = delete;
  AheadBudget& operator=(const AheadBudget&) = delete;

  Mutex mutex;
  // Any change of an account, a queue, a feed ring, a stop flag.
  CondVar changed;
  // Not an account: the feed rings half empty or less, which the calling
  // thread should top up before it waits.
  uint32_t feedWanted GUARDED_BY(gAheadLock) = 0;

  // The one rule. The unit being read is refused only a queue beyond its
  // room. A unit ahead gets only what leaves that room free within the limit,
  // and what keeps the output ahead up to its own within what the caller will
  // use soon: the units read first come first. To start, a unit also needs
  // that output not made yet, a decoder of those that keep up with the
  // caller, and room in the dictionary budget.
  bool Admits(const Ask& ask) const REQUIRES(gAheadLock);
  // Adds `amount` of `account` to `into`, for `unit` (null: none), whatever
  // the rule says: ask first, except for the unit being read.
  void TakeLocked(const Unit* unit, Account account, uint64_t amount, Reservation& into)
      REQUIRES(gAheadLock);

  // A unit that queues output joins the order after those that joined
  // before it (the scheduler starts them in the order they are read), and
  // leaves it before it dies.
  void JoinLocked(Unit* unit) REQUIRES(gAheadLock);
  void LeaveLocked(Unit* unit) REQUIRES(gAheadLock);
  // The unit being read (null: none yet; its whole room is kept).
  void SetCurrentLocked(const Unit* unit) REQUIRES(gAheadLock);
  void NoteTakenLocked(uint64_t bytes, uint64_t busy) REQUIRES(gAheadLock);
  void NoteDecodedLocked(uint64_t bytes, uint64_t micros) REQUIRES(gAheadLock);

  uint64_t PeakHeld() EXCLUDES(gAheadLock);  // rings and output

 private:
  friend class Reservation;
  void GiveBackLocked(Reservation& from) REQUIRES(gAheadLock);
  uint64_t RoomLocked() const REQUIRES(gAheadLock);

  const Settings settings_;
  uint64_t held_[4] GUARDED_BY(gAheadLock) = {0, 0, 0, 0};
  uint64_t peakHeld_ GUARDED_BY(gAheadLock) = 0;
  const Unit* current_ GUARDED_BY(gAheadLock) = nullptr;
  Unit* first_ GUARDED_BY(gAheadLock) = nullptr;  // the order of output
  Unit* last_ GUARDED_BY(gAheadLock) = nullptr;
  AheadPace pace_ GUARDED_BY(gAheadLock);
};

// The budget's lock, and the role that keeps reservations from giving back
// under it.
class SCOPED_CAPABILITY BudgetLock {
 public:
  explicit BudgetLock(AheadBudget& budget) ACQUIRE(budget.mutex, gAheadLock) : lock_(budget.mutex) {}
  ~BudgetLock() RELEASE() {}

 private:
  MutexLock lock_;
};

// An amount of one account, for one unit (or none), given back when the
// reservation dies or is reset. Move-only: a move hands the amount on.
class Reservation {
 public:
  Reservation() : budget_(nullptr), unit_(nullptr), account_(Account::kOutput), amount_(0) {}
  ~Reservation() EXCLUDES(gAheadLock) { Reset(); }
  Reservation(Reservation&& other) noexcept;
  Reservation& operator=(Reservation&& other) noexcept EXCLUDES(gAheadLock);
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  // Gives the amount back now (takes the budget's lock).
  void Reset() EXCLUDES(gAheadLock);
  // The same under the budget's lock, held by the caller: for a reservation
  // that lives on, empty.
  void ResetLocked() REQUIRES(gAheadLock);
  bool Empty() const { return amount_ == 0; }

 private:
  friend class AheadBudget;
  AheadBudget* budget_;
  const AheadBudget::Unit* unit_;
  Account account_;
  // Touched only on the owner's thread (a chunk's passes with the chunk,
  // under the lock), and changed only under the lock.
  uint64_t amount_;
};
