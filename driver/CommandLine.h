#pragma once
// The stub's command line: the program name is split off and ignored (the stub
// finds its own file by module path), an optional leading "-y" sets quiet mode,
// and everything else is handed on to the started package. Pure text rules.
#include "base/Strings.h"

// Walks commandLine with an in-quotes flag: a double quote toggles the flag and is
// dropped; a space or tab outside quotes ends the program name, and the rest is
// everything after that one blank, unchanged. Without such a blank the rest is
// empty.
void SplitOffProgramName(const WideString& commandLine, WideString& programName, WideString& rest);

// Trims switches (right, then left); when they then begin with "-y" in either
// case, removes exactly those two characters, trims again and returns true.
// "-yes" therefore sets quiet mode and leaves "es"; a later "-y" stays.
bool TakeQuietSwitch(WideString& switches);
