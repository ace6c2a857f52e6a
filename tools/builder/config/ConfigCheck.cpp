#include "tools/builder/config/ConfigCheck.h"

#include <set>

#include "base/OwnedList.h"
#include "base/Strings.h"
#include "driver/ConfigText.h"
#include "driver/Utf8.h"
#include "tools/builder/config/ConfigMessages.h"
#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/support/MessageForms.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace {

bool IsBlank(char c) { return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

unsigned LineAt(const std::string& text, size_t pos) {
  unsigned line = 1;
  for (size_t i = 0; i < pos && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

bool Decodes(const std::string& bytes) {
  WideString ignored;
  return DecodeUtf8(bytes.data(), uint32_t(bytes.size()), ignored);
}

// Offset of the first line of bytes[start, end) that does not decode. A line
// feed never belongs to a multi-byte sequence, so the whole range decodes
// exactly when every line of it does.
size_t FirstBadLine(const std::string& bytes, size_t start) {
  size_t lineStart = start;
  for (;;) {
    size_t lineEnd = bytes.find('\n', lineStart);
    std::string piece = bytes.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
    if (!Decodes(piece)) return lineStart;
    // Reached when every line decodes by itself; the start of the range then stands in as the
    // place.
    if (lineEnd == std::string::npos) return start;
    lineStart = lineEnd + 1;
  }
}

// Walks the syntax the stub's parser follows and names the first fault.
struct Walker {
  explicit Walker(const std::string& t) : text(t) {}
  const std::string& text;
  size_t pos = 0;
  size_t faultAt = 0;
  std::string reason;
  // The last value that ran over a line break: its opening quote, its closing
  // one and its key. A missing closing quote shows only where the next quote
  // makes nonsense, so a fault on the line such a value closed on is reported
  // at the line it opened on.
  size_t runOnAt = std::string::npos, runOnEnd = 0;
  std::string runOnKey;

  bool Fail(size_t at, const std::string& why) {
    faultAt = at;
    reason = why;
    if (runOnAt != std::string::npos && LineAt(text, runOnEnd) == LineAt(text, at)) {
      reason = msg::ValueRunsOn(runOnKey, LineAt(text, at), why);
      faultAt = runOnAt;
    }
    return false;
  }
  bool SkipBlanksAndComments() {
    while (pos < text.size()) {
      if (IsBlank(text[pos])) {
        ++pos;
      } else if (text[pos] == ';') {
        size_t lf = text.find('\n', pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
      } else {
        return true;
      }
    }
    return false;
  }
  bool Run() {
    for (;;) {
      if (!SkipBlanksAndComments()) return true;
      size_t keyStart = pos;
      while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != '=') ++pos;
      std::string key = text.substr(keyStart, pos - keyStart);
      if (key.empty()) return Fail(keyStart, msg::KeyMissing());
      if (!Decodes(key)) return Fail(keyStart, msg::KeyNotUtf8());
      if (!SkipBlanksAndComments()) return Fail(keyStart, msg::EndsAfterKey(key));
      if (text[pos] != '=') return Fail(pos, msg::NoEqualsAfterKey(key));
      size_t equalsAt = pos++;
      if (!SkipBlanksAndComments()) return Fail(equalsAt, msg::EndsAfterEquals());
      if (text[pos] != '"') return Fail(pos, msg::ValueNotQuoted(key));
      size_t valueStart = ++pos;
      std::string value;
      bool closed = false;
      while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"') { closed = true; break; }
        if (c == '\\' && pos < text.size()) {
          char next = text[pos++];
          if (next == '"' || next == '\\') value += next;
          else if (next == 'n') value += '\n';
          else if (next == 't') value += '\t';
          else { value += '\\'; value += next; }
          continue;
        }
        value += c;
      }
      if (!closed) return Fail(valueStart - 1, msg::ValueNotClosed(key));
      if (!Decodes(value)) {
        // Escapes never touch bytes from 80 up, so the raw text shows the same fault.
        return Fail(FirstBadLine(text.substr(0, pos - 1), valueStart), msg::ValueNotUtf8(key));
      }
      if (text.find('\n', valueStart) < pos) {
        runOnAt = valueStart - 1;
        runOnEnd = pos - 1;
        runOnKey = key;
      }
    }
  }
};

}  // namespace

bool IsKnownConfigKey(const std::string& key) {
  static const char* const kKeys[] = {"Title",      "BeginPrompt", "Progress",          "Directory",
                                      "RunProgram", "ExecuteFile", "ExecuteParameters", "ExitCodeFrom"};
  for (const char* known : kKeys)
    if (key == known) return true;
  return false;
}

namespace {

// Before the text is checked: refuses UTF-16 and UTF-32 text (naming the
// encoding) and removes a leading UTF-8 byte-order mark, which the stub would
// make part of the first key (*note then says so). Empty, or why not.
std::string PrepareConfigBytes(std::string* text, std::string* note) {
  note->clear();
  const std::string& t = *text;
  auto startsWith = [&](const char* bytes, size_t n) { return t.size() >= n && t.compare(0, n, bytes, n) == 0; };
  const char* encoding = nullptr;
  // The longer marks come first: the little-endian UTF-32 mark begins with the two bytes of the
  // UTF-16 one and would otherwise be named wrongly.
  if (startsWith("\xFF\xFE\0\0", 4)) encoding = "UTF-32 (little-endian, with a byte-order mark)";
  else if (startsWith("\0\0\xFE\xFF", 4)) encoding = "UTF-32 (big-endian, with a byte-order mark)";
  else if (startsWith("\xFF\xFE", 2)) encoding = "UTF-16 (little-endian, with a byte-order mark)";
  else if (startsWith("\xFE\xFF", 2)) encoding = "UTF-16 (big-endian, with a byte-order mark)";
  // Without a mark, ASCII text in UTF-16 shows a zero byte beside every letter.
  else if (t.size() >= 2 && t[0] != 0 && t[1] == 0) encoding = "UTF-16 (little-endian)";
  else if (t.size() >= 2 && t[0] == 0 && t[1] != 0) encoding = "UTF-16 (big-endian)";
  if (encoding) return msg::NotUtf8Config(encoding);
  if (startsWith("\xEF\xBB\xBF", 3)) {
    text->erase(0, 3);
    *note = msg::RemovedByteOrderMark();
  }
  return std::string();
}

}  // namespace

ConfigCheckResult CheckConfigText(const std::string& text) {
  ConfigCheckResult result;
  ByteString bytes(text.data(), uint32_t(text.size()));
  auto owned = std::make_shared<OwnedList<ConfigPair>>();
  OwnedList<ConfigPair>& pairs = *owned;
  bool parsed = ParseConfigText(bytes, pairs);

  Walker walker{text};
  bool walked = walker.Run();
  if (!parsed) {
    result.line = walked ? 1 : LineAt(text, walker.faultAt);
    result.reason = walked ? msg::ConfigNotAccepted() : walker.reason;
    return result;
  }
  result.ok = true;
  if (!text.empty()) result.parsed = owned;  // an empty text plans like no config at all
  std::set<std::string> seen;
  for (uint32_t i = 0; i < pairs.Size(); ++i) {
    std::string key = WideToUtf8(pairs[i].key);
    result.pairs.emplace_back(key, WideToUtf8(pairs[i].value));
    if (!IsKnownConfigKey(key)) {
      if (key.compare(0, 3, "\xEF\xBB\xBF") == 0)
        result.warnings.push_back(msg::ByteOrderMarkInKey(key.substr(3)));
      else
        result.warnings.push_back(msg::UnknownKey(key));
    } else if (!seen.insert(key).second) {
      result.warnings.push_back(msg::KeyAgain(key));
    }
  }
  return result;
}

bool CheckConfigFile(const std::filesystem::path& file, const ConfigDefines& defines, std::string* text,
                     std::shared_ptr<const OwnedList<ConfigPair>>* parsed, Diagnostics* d) {
  std::string note, why = PrepareConfigBytes(text, &note);
  if (!why.empty()) return d->Error(msg::InFile(file, why));
  if (!ExpandDefines(PathToUtf8(file), defines, text, d)) return false;
  {
    Diagnostics::About about(d, PathToUtf8(file));
    if (!CheckConfigBytes(*text, d)) return false;
  }
  if (!note.empty()) d->Warning(msg::InFile(file, note));
  ConfigCheckResult config = CheckConfigText(*text);
  if (!config.ok) return d->Error(msg::AtLine(file, config.line, config.reason));
  bool doubtsPass = true;
  for (const std::string& warning : config.warnings) doubtsPass = d->Doubt(msg::InFile(file, warning)) && doubtsPass;
  *parsed = config.parsed;
  return doubtsPass;
}

}  // namespace builder
