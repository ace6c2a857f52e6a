#include "tools/builder/pe/Manifest.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/builder/pe/PeMessages.h"

namespace builder {

namespace {

// Bytes from 0x80 up count as name characters, so UTF-8 names pass through without being decoded.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.' || uint8_t(c) >= 0x80;
}
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A tag found by the scanner: where it starts and ends and whether it closes.
struct Attribute {
  std::string name;
  size_t valueBegin = 0, valueEnd = 0;  // in the text, inside the quotes
};
struct Tag {
  size_t begin = 0, end = 0;  // '<' and one past '>'
  std::string name;
  bool closing = false, empty = false;
  std::vector<Attribute> attributes;
};

// Keeps a reference to the text, which must outlive the scanner. Run starts from at_ and appends
// to tags, so it is meant to be called once.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : t_(text) {}

  // Walks the whole text; false with error_ set on the first fault.
  bool Run() {
    // Steps over a UTF-8 byte order mark, which would otherwise count as text outside the root.
    if (t_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
    // Names of the elements still open, innermost last; an end tag must match the last one.
    std::vector<std::string> open;
    bool rootSeen = false;
    while (at_ < t_.size()) {
      if (t_[at_] != '<') {
        if (open.empty() && !IsSpace(t_[at_])) return Fail(msg::TextOutsideRoot());
        ++at_;
        continue;
      }
      // Has to come before the "<!" test, since comments and CDATA begin that way too. Skip also
      // returns true when the construct never closes, hence the look at error_.
      if (Skip("<?", "?>") || Skip("<!--", "-->") || Skip("<![CDATA[", "]]>")) {
        if (!error_.empty()) return false;
        continue;
      }
      if (t_.compare(at_, 2, "<!") == 0) return Fail(msg::DoctypeInManifest());
      Tag tag;
      if (!ReadTag(&tag)) return false;
      tags.push_back(tag);
      if (tag.closing) {
        if (open.empty() || open.back() != tag.name)
          return Fail(msg::EndTagMismatch(tag.name, open.empty() ? std::string() : open.back()), tag.begin);
        open.pop_back();
      } else {
        if (open.empty() && rootSeen) return Fail(msg::SecondRoot(tag.name), tag.begin);
        rootSeen = true;
        if (!tag.empty) open.push_back(tag.name);
      }
    }
    if (!open.empty()) return Fail(msg::ElementNeverClosed(open.back()));
    if (!rootSeen) return Fail(msg::NoRootElement());
    return true;
  }

  std::string error_;
  std::vector<Tag> tags;

 private:
  bool Fail(const std::string& what, size_t where = std::string::npos) {
    if (where == std::string::npos) where = std::min(at_, t_.size());
    size_t line = 1 + std::count(t_.begin(), t_.begin() + where, '\n');
    error_ = msg::ManifestAtLine(line, what);
    return false;
  }

  // Skips a construct from open to close; error_ set when it never closes.
  bool Skip(const char* open, const char* close) {
    if (t_.compare(at_, strlen(open), open) != 0) return false;
    // Searching after the opening keeps "<!-->" from closing itself with its own dashes.
    size_t end = t_.find(close, at_ + strlen(open));
    if (end == std::string::npos) {
      Fail(msg::ConstructNeverClosed(open));
      return true;
    }
    at_ = end + strlen(close);
    return true;
  }

  bool ReadName(std::string* name) {
    size_t start = at_;
    while (at_ < t_.size() && IsNameChar(t_[at_])) ++at_;
    *name = t_.substr(start, at_ - start);
    return !name->empty();
  }

  void SkipSpace() {
    while (at_ < t_.size() && IsSpace(t_[at_])) ++at_;
  }

  // Starts with at_ on "<" and, on success, leaves it one past ">".
  bool ReadTag(Tag* tag) {
    tag->begin = at_++;
    if (at_ < t_.size() && t_[at_] == '/') {
      tag->closing = true;
      ++at_;
    }
    if (!ReadName(&tag->name)) return Fail(msg::TagWithoutName());
    for (;;) {
      // If no space was skipped, at_ == before refuses an attribute that touches what precedes it,
      // as in a="1"b="2".
      size_t before = at_;
      SkipSpace();
      if (at_ >= t_.size()) return Fail(msg::TagNeverClosed(tag->name), tag->begin);
      if (t_[at_] == '>') break;
      if (!tag->closing && t_.compare(at_, 2, "/>") == 0) {
        tag->empty = true;
        // Moves on to the ">" so that the step after the loop fits both endings.
        ++at_;
        break;
      }
      std::string attribute;
      if (tag->closing || at_ == before || !ReadName(&attribute))
        return Fail(msg::UnexpectedInTag(t_.substr(at_, 1), tag->name));
      for (const Attribute& earlier : tag->attributes)
        if (earlier.name == attribute)
          return Fail(msg::AttributeTwice(attribute, tag->name));
      SkipSpace();
      if (at_ >= t_.size() || t_[at_] != '=') return Fail(msg::AttributeWithoutValue(attribute));
      ++at_;
      SkipSpace();
      if (at_ >= t_.size() || (t_[at_] != '"' && t_[at_] != '\''))
        return Fail(msg::ValueNotQuotedInTag(attribute));
      // Only the same kind of quote closes the value, so the other kind may stand inside it. A "<"
      // before the closing quote is refused; when there is none, npos compares greater than close.
      size_t close = t_.find(t_[at_], at_ + 1);
      if (close == std::string::npos || t_.find('<', at_ + 1) < close)
        return Fail(msg::ValueWithoutClosingQuote(attribute));
      tag->attributes.push_back({attribute, at_ + 1, close});
      at_ = close + 1;
    }
    tag->end = ++at_;
    return true;
  }

  const std::string& t_;
  size_t at_ = 0;
};

// Ignores a namespace prefix: "asmv3:security" matches "security". The namespace itself is not
// compared.
bool LocalNameIs(const std::string& name, const char* local) {
  size_t colon = name.rfind(':');
  return name.compare(colon == std::string::npos ? 0 : colon + 1, std::string::npos, local) == 0;
}

// The attribute of tag named name; null when the tag has none.
const Attribute* FindAttribute(const Tag& tag, const char* name) {
  for (const Attribute& attribute : tag.attributes)
    if (attribute.name == name) return &attribute;
  return nullptr;
}

// Gives the raw text between the quotes; entities are not decoded.
std::string ValueOf(const std::string& text, const Attribute& attribute) {
  return text.substr(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin);
}

}  // namespace

std::string CheckManifest(const std::string& text) {
  Scanner scanner(text);
  if (!scanner.Run()) return scanner.error_;
  // The first tag that is not an end tag is the root, as Run has refused anything else.
  for (const Tag& tag : scanner.tags)
    if (!tag.closing) return LocalNameIs(tag.name, "assembly") ? std::string() : msg::RootNotAssembly(tag.name);
  return std::string();
}

bool HasCommonControls6(const std::string& text) {
  Scanner scanner(text);
  if (!scanner.Run()) return false;
  for (const Tag& tag : scanner.tags) {
    if (tag.closing || !LocalNameIs(tag.name, "assemblyIdentity")) continue;
    const Attribute* name = FindAttribute(tag, "name");
    if (!name || ValueOf(text, *name) != "Microsoft.Windows.Common-Controls") continue;
    const Attribute* version = FindAttribute(tag, "version");
    if (version && ValueOf(text, *version).compare(0, 2, "6.") == 0) return true;
  }
  return false;
}

bool IsExecutionLevel(const std::string& level) {
  return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

std::string SetExecutionLevel(const std::string& text, const std::string& level) {
  Scanner scanner(text);
  scanner.Run();
  for (const Tag& tag : scanner.tags) {
    if (tag.closing || !LocalNameIs(tag.name, "requestedExecutionLevel")) continue;
    // Only the characters inside the quotes are replaced, so the rest of the manifest keeps its
    // bytes.
    if (const Attribute* present = FindAttribute(tag, "level"))
      return text.substr(0, present->valueBegin) + level + text.substr(present->valueEnd);
    // Just past the element's name: "<" takes one character, then the name.
    size_t nameEnd = tag.begin + 1 + tag.name.size();
    return text.substr(0, nameEnd) + " level=\"" + level + "\"" + text.substr(nameEnd);
  }
  // No such element: a trustInfo block before the root's end tag (the last tag).
  const Tag* rootEnd = nullptr;
  for (const Tag& tag : scanner.tags)
    if (tag.closing) rootEnd = &tag;
  if (!rootEnd) return text;
  std::string block =
      "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
      "    <security>\n"
      "      <requestedPrivileges>\n"
      "        <requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>\n"
      "      </requestedPrivileges>\n"
      "    </security>\n"
      "  </trustInfo>\n";
  // Put the block on a line of its own where the end tag starts a line.
  size_t lineStart = text.rfind('\n', rootEnd->begin);
  // With an indented end tag the block goes before the indentation. In "<assembly></assembly>"
  // there is no newline, so it goes at the end tag, offset 10, and gets a newline of its own in
  // front.
  size_t insertAt = lineStart != std::string::npos &&
                            text.find_first_not_of(" \t", lineStart + 1) == rootEnd->begin
                        ? lineStart + 1
                        : rootEnd->begin;
  if (insertAt == rootEnd->begin && insertAt > 0 && text[insertAt - 1] != '\n') block = "\n" + block;
  return text.substr(0, insertAt) + block + text.substr(insertAt);
}

}  // namespace builder
