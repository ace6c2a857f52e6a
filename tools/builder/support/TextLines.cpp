/*
 * Splits text at newlines and keeps the lines that hold more than spaces and tabs.
 */
#include "tools/builder/support/TextLines.h"

namespace builder {

std::vector<NumberedLine> NonBlankLines(const std::string& text) {
  std::vector<NumberedLine> lines;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (unsigned number = 1; start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back({number, line});
  }
  return lines;
}

}  // namespace builder
