/*
 * Splits a raw command line by quote state, then strips a quiet switch from the remainder, writing
 * results into the caller's strings.
 */
#include "driver/CommandLine.h"

#include "base/Text.h"

void SplitOffProgramName(const WideString& commandLine, WideString& programName, WideString& rest) {
  programName.Empty();
  rest.Empty();
  bool inQuotes = false;
  for (uint32_t i = 0; i < commandLine.Length(); i++) {
    const WChar c = commandLine[i];
    if ((c == ' ' || c == '\t') && !inQuotes) {
      // Only one blank is consumed; with two after the name, the second leads rest until
      // TakeQuietSwitch trims it.
      rest = commandLine.Mid(i + 1);
      return;
    }
    if (c == '"')
      inQuotes = !inQuotes;
    else
      programName += c;
  }
}

bool TakeQuietSwitch(WideString& switches) {
  TrimRight(switches);
  TrimLeft(switches);
  if (!StartsWithAsciiNoCase(switches, "-y"))
    return false;
  switches.Delete(0, 2);
  TrimRight(switches);
  TrimLeft(switches);
  return true;
}
