/*
 * Maps names to upper case one UTF-16 unit at a time, by a shortcut for ASCII and a binary search
 * in a generated table for the rest. The folded name keeps its length and serves for comparison.
 */
#include "tools/builder/payload/NameFold.h"

#include <algorithm>
#include <iterator>

namespace builder {

namespace {

struct UpperPair {
  char16_t unit;
  char16_t upper;
};

// Made by make_upper_case_table.py.
const UpperPair kUpperCase[] = {
#include "tools/builder/payload/UpperCaseTable.inc"
};

}  // namespace

char16_t UpperCaseUnit(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? char16_t(unit - 0x20) : unit;
  const UpperPair* end = std::end(kUpperCase);
  // The search needs the table sorted by unit in ascending order. It yields the first entry not
  // below unit, hence the equality test; a unit without an entry maps to itself.
  const UpperPair* found =
      std::lower_bound(std::begin(kUpperCase), end, unit, [](const UpperPair& p, char16_t u) { return p.unit < u; });
  return found != end && found->unit == unit ? found->upper : unit;
}

std::u16string FoldFileName(const std::u16string& name) {
  std::u16string folded = name;
  for (char16_t& unit : folded) unit = UpperCaseUnit(unit);
  return folded;
}

}  // namespace builder
