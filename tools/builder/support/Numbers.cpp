#include "tools/builder/support/Numbers.h"

namespace builder {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// The power of 1024 a unit stands for; false for what is no unit.
bool UnitShift(std::string_view unit, unsigned* shift) {
  *shift = 0;
  if (unit.empty() || unit == "b" || unit == "B") return true;
  switch (Lower(unit[0])) {
    case 'k': *shift = 10; break;
    case 'm': *shift = 20; break;
    case 'g': *shift = 30; break;
    case 't': *shift = 40; break;
    default: return false;
  }
  std::string_view rest = unit.substr(1);
  if (rest.empty()) return true;
  if (rest.size() == 1) return Lower(rest[0]) == 'b';
  return rest.size() == 2 && Lower(rest[0]) == 'i' && Lower(rest[1]) == 'b';
}

}  // namespace

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = unsigned(c - '0');
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

bool ParseSize(std::string_view text, uint64_t* bytes) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  unsigned shift = 0;
  if (digits == 0 || !UnitShift(text.substr(digits), &shift)) return false;
  uint64_t value = 0;
  if (!ParseDecimal(text.substr(0, digits), UINT64_MAX >> shift, &value)) value = UINT64_MAX >> shift;
  *bytes = value >= (UINT64_MAX >> shift) ? UINT64_MAX : value << shift;
  return true;
}

}  // namespace builder
