#pragma once
// Response files: an argument "@FILE" stands for the lines of FILE, one
// argument a line (UTF-8, a leading byte-order mark and each line's trailing
// carriage return dropped, blank lines skipped), for command lines longer than
// a shell or CI step allows. A line is taken as it stands, quotes and blanks
// included, and a line that starts with "@" is not read as a file again: one
// level only, so a file cannot pull in itself. "@@TEXT" gives the argument
// "@TEXT", and after "--" every argument is taken as it stands.
#include <string>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

// args with each "@FILE" replaced by its lines; *files (when given) gets each
// FILE read, as written. False with an error in d naming the file (and the
// line) when it cannot be read or holds text that is not UTF-8. nested, when
// given, receives the lines that start with "@" (they stand as they are), so
// that one left over as an operand can be named as what it most likely is: a
// response file inside another.
bool ExpandResponseFiles(const std::vector<std::string>& args, std::vector<std::string>* expanded, Diagnostics* d,
                         std::vector<std::string>* nested = nullptr, std::vector<std::string>* files = nullptr);

}  // namespace builder
