#pragma once
// The one reading of numbers and sizes the builder's options take, so that
// every option accepts the same forms and refuses the same mistakes.
#include <cstdint>
#include <string_view>

namespace builder {

// Decimal digits only: no sign, no blank, no base prefix, at least one digit
// (leading zeros are fine). False for anything else and for a value above max.
bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* value);

// A size in bytes: decimal digits, then optionally a unit K, M, G or T (powers
// of 1024), which may be written with iB or B after it (16M, 16MiB, 16MB); any
// letter case. A bare B after the digits means bytes. A value past what 64
// bits hold reads as UINT64_MAX, which every range refuses.
bool ParseSize(std::string_view text, uint64_t* bytes);

}  // namespace builder
