#include "tools/builder/config/Defines.h"

#include <algorithm>

#include "tools/builder/support/Catalogue.h"

namespace builder {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool IsName(const std::string& name) {
  return !name.empty() && IsNameStart(name[0]) && std::all_of(name.begin(), name.end(), IsNameChar);
}

}  // namespace

bool ParseDefineArgument(const std::string& argument, std::pair<std::string, std::string>* define, Diagnostics* d) {
  size_t eq = argument.find('=');
  std::string name = argument.substr(0, eq);
  if (eq == std::string::npos || !IsName(name)) return d->Error(msg::NotDefineArgument(argument));
  std::string value = argument.substr(eq + 1);
  if (value.find_first_of("\r\n") != std::string::npos) return d->Error(msg::DefineHoldsLineBreak(name));
  *define = {name, value};
  return true;
}

bool ExpandDefines(const std::string& source, const ConfigDefines& defines, std::string* text, Diagnostics* d) {
  std::vector<bool> used(defines.size(), false);
  std::string out;
  out.reserve(text->size());
  unsigned line = 1;
  auto fail = [&](const std::string& why) { return d->Error(msg::AtSourceLine(source, line, why)); };
  const std::string& in = *text;
  for (size_t at = 0; at < in.size(); ++at) {
    char c = in[at];
    if (c == '\n') ++line;
    if (c == '$' && in.compare(at, 3, "$${") == 0) {
      out += "${";
      at += 2;
      continue;
    }
    if (c != '$' || in.compare(at, 2, "${") != 0) {
      out += c;
      continue;
    }
    size_t close = in.find_first_of("}\n", at + 2);
    if (close == std::string::npos || in[close] != '}')
      return fail(msg::VariableNotClosed());
    std::string name = in.substr(at + 2, close - at - 2);
    if (!IsName(name)) return fail(msg::NotAVariableName(name));
    auto found = std::find_if(defines.begin(), defines.end(), [&](const auto& def) { return def.first == name; });
    if (found == defines.end()) return fail(msg::VariableNotDefined(name));
    used[size_t(found - defines.begin())] = true;
    out += found->second;
    at = close;
  }
  for (size_t i = 0; i < defines.size(); ++i)
    if (!used[i]) d->Warning(msg::DefineNotUsed(source, defines[i].first));
  *text = std::move(out);
  return true;
}

}  // namespace builder
