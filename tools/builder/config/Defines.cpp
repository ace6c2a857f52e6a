#include "tools/builder/config/Defines.h"

#include <algorithm>

#include "tools/builder/config/ConfigMessages.h"
#include "tools/builder/support/MessageForms.h"

namespace builder {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool IsName(const std::string& name) {
  return !name.empty() && IsNameStart(name[0]) && std::all_of(name.begin(), name.end(), IsNameChar);
}

// Where the stub's config parser stands after each byte, so that a value is
// put in as its place needs: inside a quoted value escaped, so that it can
// neither end the value nor lose a backslash; in a comment as it is; anywhere
// else as it is too, unless it holds a quote, which would begin or end a value
// there (and so add keys the text does not hold).
class ConfigPlace {
 public:
  bool InValue() const { return state_ == kValue; }
  bool InComment() const { return state_ == kComment; }

  void Take(char c) {
    bool blank = c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
    switch (state_) {
      case kBetween:
        if (c == ';') Comment();
        else if (c == '=') state_ = kBroken;
        else if (!blank) state_ = kKey;
        break;
      case kKey:
        if (c == '=') state_ = kAfterEquals;
        else if (blank) state_ = kAfterKey;
        break;
      case kAfterKey:
      case kAfterEquals:
        if (c == ';') Comment();
        else if (state_ == kAfterKey && c == '=') state_ = kAfterEquals;
        else if (state_ == kAfterEquals && c == '"') state_ = kValue;
        else if (!blank) state_ = kBroken;
        break;
      case kValue:
        if (c == '\\') state_ = kEscape;
        else if (c == '"') state_ = kBetween;
        break;
      case kEscape: state_ = kValue; break;
      case kComment:
        if (c == '\n') state_ = afterComment_;
        break;
      case kBroken: break;  // the check that follows names the fault
    }
  }

 private:
  enum State { kBetween, kKey, kAfterKey, kAfterEquals, kValue, kEscape, kComment, kBroken };
  void Comment() {
    afterComment_ = state_;
    state_ = kComment;
  }
  State state_ = kBetween;
  State afterComment_ = kBetween;
};

// A value as a quoted config value writes it: the stub reads "\\" and "\""
// back as one backslash and one quote.
std::string EscapedForValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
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
  ConfigPlace place;
  auto put = [&](const std::string& bytes) {
    out += bytes;
    for (char c : bytes) place.Take(c);
  };
  unsigned line = 1;
  auto fail = [&](const std::string& why) { return d->Error(msg::AtSourceLine(source, line, why)); };
  const std::string& in = *text;
  for (size_t at = 0; at < in.size(); ++at) {
    char c = in[at];
    if (c == '\n') ++line;
    if (c == '$' && in.compare(at, 3, "$${") == 0) {
      put("${");
      at += 2;
      continue;
    }
    if (c != '$' || in.compare(at, 2, "${") != 0) {
      put(std::string(1, c));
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
    if (place.InValue()) {
      put(EscapedForValue(found->second));
    } else if (place.InComment() || found->second.find('"') == std::string::npos) {
      put(found->second);
    } else {
      return fail(msg::DefineQuoteOutsideValue(name));
    }
    at = close;
  }
  for (size_t i = 0; i < defines.size(); ++i)
    if (!used[i]) d->Warning(msg::DefineNotUsed(source, defines[i].first));
  *text = std::move(out);
  return true;
}

}  // namespace builder
