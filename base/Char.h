#pragma once
// The text unit of the whole system: one UTF-16 code unit.
// On Windows it is wchar_t, so a WideString's buffer is a wchar_t* the Win32 calls
// take as it is; natively (tests, fuzzing, benchmarks) it is char16_t, which has
// the same width and meaning. WTEXT("...") makes a literal of that unit type.
#ifdef _WIN32
typedef wchar_t WChar;
#define WTEXT(s) L##s
#else
typedef char16_t WChar;
#define WTEXT(s) u##s
#endif
