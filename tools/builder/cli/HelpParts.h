#pragma once
// The builder's help as parts (usage lines, prose, sections of rows), from
// which the --help text, the man page and the bash completion are each
// rendered (HelpDocuments.h), so that no renderer reads another's output.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace builder {

// A row's text as its lines; the --help text puts every line after the first
// under the first one's column, which it computes, and the man page joins them.
struct HelpLines {
  HelpLines(const char* line) : lines{line} {}
  HelpLines(std::initializer_list<const char*> list) : lines(list) {}
  std::vector<const char*> lines;
};

// An option ("-o, --out INSTALLER.exe") or another label ("0", "level 1-3")
// with its text.
struct HelpRow {
  char shortName = 0;     // 'o' for "-o"; options only
  std::string name;       // "--out", "0"
  std::string valueName;  // "INSTALLER.exe", "CERT KEY"; empty for none
  std::vector<std::string> lines;
};

// A section ("title:" and its rows, or its lines as they stand) or, without a
// title, a paragraph of prose.
struct HelpBlock {
  std::string title;               // "usage", "build options", "exit codes"; empty for prose; a long one in lines ("\n")
  std::vector<std::string> lines;  // the prose, or a section's lines as they stand (the usage)
  std::vector<HelpRow> rows;
  bool options = false;  // rows of options: one without a short name lines up under the long names
  size_t leftWidth = 0;  // the rows' labels take at least this many columns
};

using HelpParts = std::vector<HelpBlock>;

HelpBlock ProseBlock(std::vector<std::string> lines);
HelpBlock LinesBlock(std::string title, std::vector<std::string> lines);
HelpBlock RowsBlock(std::string title, std::vector<HelpRow> rows, bool options = false, size_t leftWidth = 0);

// The --help text: blocks apart by a blank line, a section's rows as
// "  LEFT  text" with the text column two blanks after the widest LEFT.
std::string RenderHelpText(const HelpParts& parts);

// A row's left side as --help shows it: "-o, --out INSTALLER.exe", in an
// options block "    --stub STUB.exe" for an option without a short name.
std::string RowLeft(const HelpRow& row, bool options);

}  // namespace builder
