#pragma once
// A small table-driven command-line parser for the builder. The builder is
// driven from CI scripts, so it is strict: an unknown option, a missing value or
// an option given twice is a usage error rather than a guess. Each option is one
// row of a table (see CommandOptions.cpp); the parser only checks the syntax and
// hands the values to the row's apply function.
#include <string>
#include <vector>

#include "tools/builder/cli/HelpParts.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

// Exit codes of the builder.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

template <typename Target>
struct OptionSpec {
  const char* name;       // "--out"
  char shortName;         // 'o' for "-o", or 0
  unsigned valueCount;    // 0: a flag; 1: "--opt VALUE" or "--opt=VALUE"; 2 and more: that many arguments
  const char* valueName;  // shown in the help ("FILE", "CERT KEY"); null for a flag
  bool repeatable;        // may be given more than once (each occurrence is applied in order)
  unsigned commands;      // bit mask of the commands the option belongs to
  HelpLines help;         // a line, or its lines ({"...", "..."})
  // Applies the values to target; false with an error in d for a value that
  // is not acceptable (a usage error). The parser puts the option's name in
  // front of it.
  bool (*apply)(Target& target, const std::vector<std::string>& values, Diagnostics* d);
};

// One option as found on the command line.
struct GivenOption {
  size_t row;                       // index into the table
  std::vector<std::string> values;  // valueCount of them
};

struct ParsedCommandLine {
  std::vector<GivenOption> options;  // in command-line order
  std::vector<std::string> operands; // everything that is not an option
};

// Splits args (the command's arguments, without the command name) by the
// table's syntax: "--name", "--name VALUE", "--name=VALUE" (one-value options
// only), "-x" for a short name, "--" ends the options. command is the bit of the
// command being parsed; an option whose mask lacks it is refused. False at the
// first fault, which d receives.
struct OptionSyntax {
  const char* name;
  char shortName;
  unsigned valueCount;
  bool repeatable;
  unsigned commands;
};
bool ParseOptionSyntax(const std::vector<OptionSyntax>& table, unsigned command, const std::vector<std::string>& args,
                       ParsedCommandLine* parsed, Diagnostics* d);

// Parses args against the table and applies each given option to target.
template <typename Target>
bool ParseOptions(const std::vector<OptionSpec<Target>>& table, unsigned command,
                  const std::vector<std::string>& args, Target& target, std::vector<std::string>* operands,
                  Diagnostics* d) {
  std::vector<OptionSyntax> syntax;
  for (const OptionSpec<Target>& row : table)
    syntax.push_back({row.name, row.shortName, row.valueCount, row.repeatable, row.commands});
  ParsedCommandLine parsed;
  if (!ParseOptionSyntax(syntax, command, args, &parsed, d)) return false;
  for (const GivenOption& given : parsed.options) {
    const OptionSpec<Target>& row = table[given.row];
    Diagnostics::About about(d, row.name);
    if (row.apply && !row.apply(target, given.values, d)) return false;
  }
  *operands = parsed.operands;
  return true;
}

// An option's help for one command where it means more or less there than
// its row's help says (which is for the first command of its mask).
struct CommandHelp {
  const char* name;
  unsigned command;
  HelpLines help;
};

// The help's rows for one command's options, in the table's order.
template <typename Target>
std::vector<HelpRow> OptionRowsFor(const std::vector<OptionSpec<Target>>& table, unsigned command,
                                   const std::vector<CommandHelp>& own = {}) {
  std::vector<HelpRow> rows;
  for (const OptionSpec<Target>& row : table) {
    if (!(row.commands & command)) continue;
    const HelpLines* help = &row.help;
    for (const CommandHelp& h : own)
      if ((h.command & command) && std::string(h.name) == row.name) help = &h.help;
    rows.push_back({row.shortName, row.name, row.valueName ? row.valueName : "",
                    std::vector<std::string>(help->lines.begin(), help->lines.end())});
  }
  return rows;
}

}  // namespace builder
