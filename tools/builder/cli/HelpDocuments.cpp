#include "tools/builder/cli/HelpDocuments.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace builder {

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  // Runs of spaces yield no empty words, so callers can read the first and last character of a
  // word unchecked.
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Troff text: backslashes escaped, and every dash of a word that starts with
// one (an option, which must stay a plain minus to be copied) made a minus
// sign; allDashes escapes every dash (a command's name).
std::string Troff(const std::string& text, bool allDashes = false) {
  std::string out;
  bool option = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool wordStart = i == 0 || strchr(" [(|=\"", text[i - 1]) != nullptr;
    if (c == ' ') option = false;
    // The flag holds until the next space, so all dashes of "--dry-run" are escaped, while the
    // dash in "self-extracting" stays a hyphen.
    if (c == '-' && wordStart) option = true;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (option || allDashes)) {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// A line of text: Troff, guarded when it would start with a control character.
std::string TextLine(const std::string& text) {
  std::string out = Troff(text);
  // \& prints nothing, but it takes the first place on the line, so troff prints the dot or quote
  // instead of reading a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out + "\n";
}

// Ends by switching back to roman, so a comma, bracket or space added after the word isn't styled
// with it.
std::string Font(const std::string& word, char font, bool allDashes = false) {
  return std::string("\\f") + font + Troff(word, allDashes) + "\\fR";
}

// "-o, --out INSTALLER.exe": options in bold, their values in italics; other
// labels ("0", "level 1-3") in bold.
std::string RowLabel(const HelpRow& row) {
  if (row.name.empty() || row.name[0] != '-') return Font(row.name, 'B');
  std::string out;
  if (row.shortName) out += Font(std::string("-") + row.shortName, 'B') + ", ";
  out += Font(row.name, 'B');
  for (const std::string& value : Words(row.valueName)) out += " " + Font(value, 'I');
  return out;
}

// A title's lines, which --help shows as they are.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A row's lines as one paragraph: troff fills it to the page's width.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

// "installer-builder build [--stub STUB.exe] ...": the program, the command and
// the options in bold, what the user fills in in italics.
std::string SynopsisLine(const std::string& line) {
  std::vector<std::string> words = Words(line);
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    size_t first = word.find_first_not_of("[");
    size_t last = word.find_last_not_of("]");
    // Words without a core are copied as they are: "[" has no other character, and "[]" gives
    // first 1 and last 0.
    if (first == std::string::npos || last == std::string::npos || last < first || word == "|") {
      out += (i ? " " : "") + word;
      continue;
    }
    std::string core = word.substr(first, last - first + 1);
    // The second word is a command only when it starts in lower case; a value name in capitals is
    // set in italics. The cast matters because islower is undefined for negative char values.
    bool bold = core[0] == '-' || i == 0 || (i == 1 && std::islower((unsigned char)core[0]));
    out += (i ? " " : "") + word.substr(0, first) + Font(core, bold ? 'B' : 'I', bold) + word.substr(last + 1);
  }
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper((unsigned char)c));
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string RenderManPage(const HelpParts& help, const std::string& version, const std::string& defaultStub) {
  std::string out;
  std::string trimmedVersion = version;
  while (!trimmedVersion.empty() && (trimmedVersion.back() == '\n' || trimmedVersion.back() == ' '))
    trimmedVersion.pop_back();
  out += ".\\\" Made from installer-builder's option table and help; edit those, not this page.\n";
  out += ".TH INSTALLER-BUILDER 1 \"\" \"" + trimmedVersion + "\" \"User Commands\"\n";
  out += ".SH NAME\ninstaller\\-builder \\- make a self-extracting installer for 64-bit Windows, check its config, list and verify one\n";
  std::string section;
  for (const HelpBlock& block : help) {
    if (block.title.empty()) {
      if (section.empty() || section == "SYNOPSIS") {
        section = "DESCRIPTION";
        out += ".SH " + section + "\n";
      } else {
        out += ".PP\n";
      }
      for (const std::string& line : block.lines) out += TextLine(line);
      continue;
    }
    if (block.title == "usage") {
      section = "SYNOPSIS";
      out += ".SH SYNOPSIS\n.nf\n";
      for (const std::string& line : block.lines) out += SynopsisLine(line) + "\n";
      out += ".fi\n";
      continue;
    }
    section = block.title == "exit codes" ? "EXIT STATUS" : Upper(Joined(Lines(block.title)));
    out += ".SH \"" + section + "\"\n";
    for (const HelpRow& row : block.rows) out += ".TP\n" + RowLabel(row) + "\n" + TextLine(Joined(row.lines));
    if (!block.lines.empty()) {
      out += ".nf\n";
      for (const std::string& line : block.lines) out += TextLine("  " + line);
      out += ".fi\n";
    }
  }
  out += ".SH FILES\n.TP\n" + Font(defaultStub, 'I') +
         "\nfrom the folder that holds installer\\-builder: the stub a build uses when \\fB\\-\\-stub\\fR is not given.\n";
  return out;
}

std::string RenderBashCompletion(const HelpParts& help) {
  struct Command {
    std::string name;
    bool takesFile = false;  // an operand that is a file
    std::vector<HelpRow> options;
  };
  std::vector<Command> commands;
  for (const HelpBlock& block : help) {
    if (block.title != "usage") continue;
    for (const std::string& line : block.lines) {
      std::vector<std::string> words = Words(line);
      if (words.size() < 2 || words[1][0] == '-') continue;
      Command command;
      command.name = words[1];
      // An operand follows the command or a closing bracket; other words name option values.
      for (size_t i = 2; i < words.size(); ++i)
        if (words[i][0] != '-' && words[i][0] != '[' && words[i] != "|" &&
            (i == 2 || words[i - 1].back() == ']'))
          command.takesFile = true;
      commands.push_back(command);
    }
  }
  for (Command& command : commands)
    for (const HelpBlock& block : help)
      if (block.title == command.name + " options") command.options = block.rows;

  std::string out =
      "# bash completion for installer-builder, made from its option table; edit the table, not this file.\n"
      "_installer_builder() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} command= i\n"
      "  COMPREPLY=()\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in\n";
  std::string names;
  for (const Command& command : commands) names += (names.empty() ? "" : "|") + command.name;
  out += "      " + names + ") command=${COMP_WORDS[i]}; break ;;\n";
  out += "    esac\n  done\n";
  std::string topWords;
  for (const Command& command : commands) topWords += command.name + " ";
  out += "  if [[ -z $command ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" + topWords + "--help --version\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n";
  // The value of an option: the option is one or more words before the cursor.
  out += "  local back\n"
         "  for ((back = 1; back < COMP_CWORD; back++)); do\n"
         "    case \"$command ${COMP_WORDS[COMP_CWORD-back]} $back\" in\n";
  for (const Command& command : commands) {
    for (const HelpRow& row : command.options) {
      std::vector<std::string> names, values = Words(row.valueName);
      if (row.shortName) names.push_back(std::string("-") + row.shortName);
      names.push_back(row.name);
      for (size_t k = 0; k < values.size(); ++k) {
        const std::string& value = values[k];
        std::string action = "return ;;";  // a value to type, not to pick
        if (value == "DIR")
          action = "COMPREPLY=($(compgen -d -- \"$cur\")); return ;;";
        else if (value.find("FILE") != std::string::npos || value == "CERT" || value == "KEY" ||
                 EndsWith(value, ".exe") || EndsWith(value, ".ico") || EndsWith(value, ".pfx") ||
                 EndsWith(value, ".txt") || EndsWith(value, ".json"))
          action = "COMPREPLY=($(compgen -f -- \"$cur\")); return ;;";
        std::string patterns;
        for (const std::string& name : names)
          patterns += (patterns.empty() ? "" : "|") + std::string("\"") + command.name + " " + name + " " +
                      std::to_string(k + 1) + "\"";
        out += "      " + patterns + ") " + action + "\n";
      }
    }
  }
  out += "    esac\n"
         "    [[ ${COMP_WORDS[COMP_CWORD-back]} == -* ]] && break\n"
         "  done\n"
         "  case $command in\n";
  for (const Command& command : commands) {
    std::string optionWords;
    for (const HelpRow& row : command.options)
      if (row.name.rfind("--", 0) == 0) optionWords += row.name + " ";
    out += "    " + command.name + ")\n"
           "      COMPREPLY=($(compgen -W \"" + optionWords + "\" -- \"$cur\"))\n";
    if (command.takesFile) out += "      [[ $cur == -* ]] || COMPREPLY+=($(compgen -f -- \"$cur\"))\n";
    out += "      ;;\n";
  }
  out += "  esac\n"
         "}\n"
         "complete -o filenames -F _installer_builder installer-builder\n";
  return out;
}

}  // namespace builder
