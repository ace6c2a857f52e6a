#include "tools/builder/cli/OptionParser.h"

#include "tools/builder/cli/CommandMessages.h"

namespace builder {

namespace {

// The row for an argument that starts with "-", and the text after "=" when the
// argument carries its value that way.
long FindRow(const std::vector<OptionSyntax>& table, const std::string& arg, bool* hasInline, std::string* inlineValue) {
  *hasInline = false;
  // A dash and one letter is looked up by short name only.
  if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].shortName && table[i].shortName == arg[1]) return long(i);
    return -1;
  }
  std::string name = arg;
  size_t equals = arg.find('=');
  // Only long options split, at the first "=": "--define=a=b" gives the value "a=b", while "-o=x"
  // is looked up whole.
  if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
    name = arg.substr(0, equals);
    *inlineValue = arg.substr(equals + 1);
    *hasInline = true;
  }
  for (size_t i = 0; i < table.size(); ++i)
    if (name == table[i].name) return long(i);
  return -1;
}

}  // namespace

bool ParseOptionSyntax(const std::vector<OptionSyntax>& table, unsigned command, const std::vector<std::string>& args,
                       ParsedCommandLine* parsed, Diagnostics* d) {
  parsed->options.clear();
  parsed->operands.clear();
  std::vector<bool> seen(table.size(), false);
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    bool hasInline = false;
    std::string inlineValue;
    long row = FindRow(table, arg, &hasInline, &inlineValue);
    if (row < 0) return d->Error(msg::UnknownOption(hasInline ? arg.substr(0, arg.find('=')) : arg));
    const OptionSyntax& syntax = table[size_t(row)];
    if (!(syntax.commands & command)) return d->Error(msg::OptionNotForCommand(syntax.name));
    if (seen[size_t(row)] && !syntax.repeatable) return d->Error(msg::OptionGivenTwice(syntax.name));
    seen[size_t(row)] = true;
    GivenOption given{size_t(row), {}};
    if (hasInline) {
      if (syntax.valueCount == 0) return d->Error(msg::OptionTakesNoValue(syntax.name));
      given.values.push_back(inlineValue);
    }
    while (given.values.size() < syntax.valueCount) {
      if (i + 1 >= args.size()) return d->Error(msg::OptionNeedsValues(syntax.name, syntax.valueCount));
      given.values.push_back(args[++i]);
    }
    parsed->options.push_back(given);
  }
  return true;
}

}  // namespace builder
