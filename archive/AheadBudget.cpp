#include "archive/AheadBudget.h"

#include <cstdlib>

AheadLockRole gAheadLock;

namespace {

size_t Index(Account account) { return static_cast<size_t>(account); }

// Checked in every build: an account below zero, or a reservation given back
// to a budget not its own, means the counts no longer follow what is alive,
// and the limits would then admit anything or nothing.
void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

AheadBudget::AheadBudget(const Settings& settings) : settings_(settings) {}

uint64_t AheadBudget::RoomLocked() const {
  if (!current_) return kCurrentQueue;
  uint64_t queued = current_->held_[Index(Account::kOutput)];
  return queued < kCurrentQueue ? kCurrentQueue - queued : 0;
}

bool AheadBudget::Admits(const Ask& ask) const {
  const size_t output = Index(Account::kOutput), decoders = Index(Account::kDecoders);
  const uint64_t unitQueued = ask.unit ? ask.unit->held_[output] : 0;
  if (ask.unit && ask.unit == current_) return unitQueued + ask.output <= kCurrentQueue;
  const uint64_t room = RoomLocked();
  const uint64_t held = held_[Index(Account::kRings)] + held_[output];
  if (held + ask.rings + ask.output + room > settings_.limit) return false;
  // What the units ahead may hold of output: what the caller will use soon,
  // at least kMinOutputAhead, within the limit.
  uint64_t wanted = pace_.OutputWanted();
  if (wanted < kMinOutputAhead) wanted = kMinOutputAhead;
  if (wanted > settings_.limit - room) wanted = settings_.limit - room;
  if (ask.output > 0) {
    // The output the caller reads before this unit's (the one being read
    // comes first), and its own.
    uint64_t before = unitQueued;
    for (const Unit* unit = first_; unit && unit != ask.unit; unit = unit->next_) before += unit->held_[output];
    return before + ask.output <= wanted;
  }
  // A start: while the queues leave output to be made, a decoder of those
  // that keep up with the caller is free, and the dictionaries fit.
  uint64_t decodersWanted = pace_.DecodersWanted();
  if (decodersWanted > settings_.decoders) decodersWanted = settings_.decoders;
  return held_[output] < wanted && held_[decoders] < decodersWanted &&
         held_[Index(Account::kDictionaries)] + ask.dictionary <= settings_.dictionaries;
}

void AheadBudget::TakeLocked(const Unit* unit, Account account, uint64_t amount, Reservation& into) {
  Check(into.amount_ == 0 || (into.budget_ == this && into.unit_ == unit && into.account_ == account));
  if (amount == 0) return;
  into.budget_ = this;
  into.unit_ = unit;
  into.account_ = account;
  into.amount_ += amount;
  const size_t i = Index(account);
  held_[i] += amount;
  if (unit) const_cast<Unit*>(unit)->held_[i] += amount;
  uint64_t held = held_[Index(Account::kRings)] + held_[Index(Account::kOutput)];
  if (held > peakHeld_) peakHeld_ = held;
}

void AheadBudget::GiveBackLocked(Reservation& from) {
  if (from.amount_ == 0) return;
  const size_t i = Index(from.account_);
  Check(held_[i] >= from.amount_);
  held_[i] -= from.amount_;
  if (from.unit_) {
    uint64_t& unitHeld = const_cast<Unit*>(from.unit_)->held_[i];
    Check(unitHeld >= from.amount_);
    unitHeld -= from.amount_;
  }
  from.amount_ = 0;
  changed.WakeAll();
}

void AheadBudget::JoinLocked(Unit* unit) {
  Check(!unit->joined_);
  unit->joined_ = true;
  unit->previous_ = last_;
  unit->next_ = nullptr;
  if (last_) {
    last_->next_ = unit;
  } else {
    first_ = unit;
  }
  last_ = unit;
}

void AheadBudget::LeaveLocked(Unit* unit) {
  for (uint64_t held : unit->held_) Check(held == 0);  // what it held went back first
  if (!unit->joined_) return;
  unit->joined_ = false;
  if (unit->previous_) {
    unit->previous_->next_ = unit->next_;
  } else {
    first_ = unit->next_;
  }
  if (unit->next_) {
    unit->next_->previous_ = unit->previous_;
  } else {
    last_ = unit->previous_;
  }
  if (current_ == unit) current_ = nullptr;
  changed.WakeAll();
}

void AheadBudget::SetCurrentLocked(const Unit* unit) {
  current_ = unit;
  changed.WakeAll();
}

void AheadBudget::NoteTakenLocked(uint64_t bytes, uint64_t busy) {
  uint64_t before = pace_.OutputWanted();
  pace_.NoteTaken(bytes, busy);
  if (pace_.OutputWanted() > before) changed.WakeAll();
}

void AheadBudget::NoteDecodedLocked(uint64_t bytes, uint64_t micros) { pace_.NoteDecoded(bytes, micros); }

uint64_t AheadBudget::PeakHeld() {
  BudgetLock lock(*this);
  return peakHeld_;
}

Reservation::Reservation(Reservation&& other) noexcept
    : budget_(other.budget_), unit_(other.unit_), account_(other.account_), amount_(other.amount_) {
  other.amount_ = 0;
}

Reservation& Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    Reset();
    budget_ = other.budget_;
    unit_ = other.unit_;
    account_ = other.account_;
    amount_ = other.amount_;
    other.amount_ = 0;
  }
  return *this;
}

void Reservation::Reset() {
  if (amount_ == 0) return;
  BudgetLock lock(*budget_);
  budget_->GiveBackLocked(*this);
}

void Reservation::ResetLocked() {
  if (amount_ > 0) budget_->GiveBackLocked(*this);
}
