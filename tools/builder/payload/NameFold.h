#pragma once
// How Windows decides that two file names are the same: each UTF-16 code unit
// is mapped to upper case by its own table (the simple case mapping: one unit to
// one unit, so "ß" and the ligatures stay as they are, and only where the
// upper case lower-cases back: final sigma stays), and the results are
// compared unit by unit. A payload with two names that fold alike would lose
// one of them at install time.
#include <string>

namespace builder {

char16_t UpperCaseUnit(char16_t unit);

// The name with every unit upper-cased.
std::u16string FoldFileName(const std::u16string& name);

}  // namespace builder
