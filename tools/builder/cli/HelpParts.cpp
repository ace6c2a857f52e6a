#include "tools/builder/cli/HelpParts.h"

#include <algorithm>
#include <utility>

namespace builder {

namespace {

std::string RenderRows(const HelpBlock& block) {
  std::vector<std::string> left;
  size_t width = block.leftWidth;
  for (const HelpRow& row : block.rows) {
    left.push_back(RowLeft(row, block.options));
    width = std::max(width, left.back().size());
  }
  // A row shared by commands sits in sections of different widths, so its
  // later lines take each section's own column.
  const std::string column(width + 4, ' ');
  std::string out;
  for (size_t i = 0; i < block.rows.size(); ++i) {
    out += "  " + left[i] + std::string(width - left[i].size() + 2, ' ');
    const std::vector<std::string>& lines = block.rows[i].lines;
    for (size_t k = 0; k < lines.size(); ++k) out += (k ? "\n" + column : std::string()) + lines[k];
    out += "\n";
  }
  return out;
}

}  // namespace

HelpBlock ProseBlock(std::vector<std::string> lines) { return LinesBlock("", std::move(lines)); }

HelpBlock LinesBlock(std::string title, std::vector<std::string> lines) {
  HelpBlock block;
  block.title = std::move(title);
  block.lines = std::move(lines);
  return block;
}

HelpBlock RowsBlock(std::string title, std::vector<HelpRow> rows, bool options, size_t leftWidth) {
  HelpBlock block;
  block.title = std::move(title);
  block.rows = std::move(rows);
  block.options = options;
  block.leftWidth = leftWidth;
  return block;
}

std::string RowLeft(const HelpRow& row, bool options) {
  std::string text = row.shortName ? std::string("-") + row.shortName + ", " : std::string(options ? "    " : "");
  text += row.name;
  if (!row.valueName.empty()) text += " " + row.valueName;
  return text;
}

std::string RenderHelpText(const HelpParts& parts) {
  std::string out;
  for (const HelpBlock& block : parts) {
    if (!out.empty()) out += "\n";
    if (!block.title.empty()) out += block.title + ":\n";
    // A section's lines are indented under its title; prose stands at the margin.
    const char* indent = block.title.empty() ? "" : "  ";
    for (const std::string& line : block.lines) out += indent + line + "\n";
    out += RenderRows(block);
  }
  return out;
}

}  // namespace builder
