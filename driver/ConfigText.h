#pragma once
// The config text: pairs of a key, "=" and a double-quoted value, with blanks
// and ";" comments between them. Pure rules, no Windows headers.
#include "base/OwnedList.h"
#include "base/Strings.h"

struct ConfigPair {
  WideString key;
  WideString value;
};

// Parses the whole text into pairs in text order (keys may repeat). False on the
// first fault; the pairs parsed before it stay in the list for the caller to
// discard.
bool ParseConfigText(const ByteString& text, OwnedList<ConfigPair>& pairs);

// Index of the first pair whose key equals name exactly (case counts), or -1.
int FindConfigPair(const OwnedList<ConfigPair>& pairs, const char* name);

// Copy of the first matching pair's value; empty when there is no such pair.
WideString LookupConfigValue(const OwnedList<ConfigPair>& pairs, const char* name);
