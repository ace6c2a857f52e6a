#pragma once
// Conversions, comparisons and small edits on the shared text types.
#include "base/Strings.h"

// An ASCII or 8-bit literal as wide text: each byte widened to one unit, no code page.
WideString WidenAscii(const char* text);
WideString WidenBytes(const ByteString& text);

// Whole-string comparisons.
bool EqualsNoCase(const WideString& a, const WideString& b);
bool EqualsAsciiNoCase(const WideString& text, const char* ascii);
bool EqualsAscii(const WideString& text, const char* ascii);
bool StartsWithAsciiNoCase(const WideString& text, const char* ascii);

// Upper-cases one unit: a to z by subtracting 0x20, units from 0x80 up by the
// system's case mapping (CharUpperW on Windows).
WChar UpperUnit(WChar unit);

// Remove space, tab and line feed (not carriage return) from one end.
template <typename Unit> void TrimLeft(BasicString<Unit>& text);
template <typename Unit> void TrimRight(BasicString<Unit>& text);

// Replaces each match of find, searched from the start and resuming after the
// inserted text; nothing happens when find is empty or equals replacement.
void ReplaceAll(WideString& text, const WideString& find, const WideString& replacement);
