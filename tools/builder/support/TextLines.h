#pragma once
// The lines of a text file that lists things one a line (a file list, a
// response file): a leading UTF-8 byte-order mark and each line's trailing
// carriage return are no part of them, and blank lines say nothing.
#include <string>
#include <vector>

namespace builder {

struct NumberedLine {
  unsigned number;   // 1-based, counting blank lines too
  std::string text;
};

std::vector<NumberedLine> NonBlankLines(const std::string& text);

}  // namespace builder
