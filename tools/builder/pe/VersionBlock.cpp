#include "tools/builder/pe/VersionBlock.h"

#include <cstdlib>

#include "tools/builder/pe/PeMessages.h"
#include "tools/builder/support/LittleEndian.h"
#include "tools/builder/support/Numbers.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace {

size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedSize = 52;

// Offsets are from the start of the block, which the loader keeps 4-aligned, so
// the padding rules hold for absolute offsets.
bool ParseNode(const std::string& data, size_t at, size_t end, int depth, VersionNode* node, std::string* error) {
  // The root is depth 0; the limit keeps a damaged block from nesting without end.
  if (depth > 8 || at + 6 > end) {
    *error = msg::VersionBlockDamaged("a node header runs past its parent");
    return false;
  }
  size_t length = Get16(data, at), valueLength = Get16(data, at + 2);
  node->type = Get16(data, at + 4);
  size_t nodeEnd = at + length;
  // A length of at least 6 also guarantees that the parent's loop over its children moves forward.
  if (length < 6 || nodeEnd > end) {
    *error = msg::VersionBlockDamaged("a node is longer than its parent");
    return false;
  }
  size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > nodeEnd) {
      *error = msg::VersionBlockDamaged("a key has no end");
      return false;
    }
    char16_t c = char16_t(Get16(data, p));
    if (c == 0) break;
    node->key.push_back(c);
  }
  p = Align4(p + 2);
  // Text values (type 1) give their length in UTF-16 units, others in bytes.
  size_t valueBytes = node->type == 1 ? 2 * valueLength : valueLength;
  // If a text value of 8 bytes is stored with length 8 instead of 4, 16 bytes would be expected;
  // the value is then cut at the node's end.
  if (p + valueBytes > nodeEnd) valueBytes = p < nodeEnd ? nodeEnd - p : 0;  // tolerate byte counts in text values
  // Alignment can push p past the node's end, and substr throws when its start is past the end of
  // the data.
  node->value = data.substr(std::min(p, nodeEnd), valueBytes);
  p = Align4(p + valueBytes);
  while (p < nodeEnd) {
    node->children.emplace_back();
    if (!ParseNode(data, p, nodeEnd, depth + 1, &node->children.back(), error)) return false;
    // The child's length was checked by the call above, so it can be used to find the next
    // sibling.
    p = Align4(p + Get16(data, p));
  }
  return true;
}

// A node's length field holds 16 bits, so a node (with its children) longer
// than that cannot be written; *tooLong then names the outermost such node's
// longest string, the value that made it so.
constexpr size_t kMaxNodeLength = 0xFFFF;

// Only text nodes without children count; on a tie the earlier one is kept. Null when there is
// none.
const VersionNode* LongestString(const VersionNode& node) {
  const VersionNode* longest = node.type == 1 && node.children.empty() ? &node : nullptr;
  for (const VersionNode& child : node.children) {
    const VersionNode* inner = LongestString(child);
    if (inner && (!longest || inner->value.size() > longest->value.size())) longest = inner;
  }
  return longest;
}

bool BuildNode(const VersionNode& node, std::string* out, std::string* error) {
  size_t at = out->size();
  out->append(6, '\0');
  for (char16_t c : node.key) out->append({char(c & 0xFF), char(c >> 8)});
  out->append(2, '\0');
  out->resize(Align4(out->size()), '\0');
  out->append(node.value);
  for (const VersionNode& child : node.children) {
    out->resize(Align4(out->size()), '\0');
    if (!BuildNode(child, out, error)) return false;
  }
  size_t length = out->size() - at;
  if (length > kMaxNodeLength) {
    const VersionNode* longest = LongestString(node);
    std::u16string key = longest ? longest->key : node.key;
    *error = msg::VersionBlockTooLong(length, Utf16ToUtf8Lenient(node.key), Utf16ToUtf8Lenient(key),
                                      longest ? std::to_string(longest->value.size() / 2) : std::string());
    return false;
  }
  Put16(out, at, uint16_t(length));
  Put16(out, at + 2, uint16_t(node.type == 1 ? node.value.size() / 2 : node.value.size()));
  Put16(out, at + 4, node.type);
  return true;
}

// The terminator is part of the value and so of its stored length: "1.0" becomes 8 bytes, counted
// as 4 units.
std::string TextValue(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) bytes.append({char(c & 0xFF), char(c >> 8)});
  bytes.append(2, '\0');
  return bytes;
}

std::u16string TextOf(const std::string& value) {
  std::u16string text;
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    char16_t c = char16_t(Get16(value, i));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// "a.b.c.d", each part a decimal number up to 65535; false otherwise.
bool ParseFourPartVersion(const std::string& text, uint32_t* high, uint32_t* low) {
  uint64_t parts[4];
  std::string_view rest = text;
  for (int i = 0; i < 4; ++i) {
    size_t dot = i < 3 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos || !ParseDecimal(rest.substr(0, dot), 0xFFFF, &parts[i])) return false;
    rest = rest.substr(dot == rest.size() ? dot : dot + 1);
  }
  *high = uint32_t(parts[0] << 16 | parts[1]);
  *low = uint32_t(parts[2] << 16 | parts[3]);
  return true;
}

}  // namespace

bool ParseVersionBlock(const std::string& data, VersionNode* root, std::string* error) {
  *root = VersionNode();
  if (!ParseNode(data, 0, data.size(), 0, root, error)) return false;
  // The exact size check is what lets later code use offsets 8 to 23 of the value without testing
  // them.
  if (root->key != u"VS_VERSION_INFO" || root->value.size() != kFixedSize || Get32(root->value, 0) != kFixedSignature) {
    *error = msg::VersionBlockWithoutFixedPart();
    return false;
  }
  return true;
}

bool BuildVersionBlock(const VersionNode& root, std::string* block, std::string* error) {
  block->clear();
  return BuildNode(root, block, error);
}

const std::vector<std::string>& VersionStringKeys() {
  static const std::vector<std::string> keys = {"FileVersion",     "ProductVersion", "CompanyName",     "ProductName",
                                                "FileDescription", "LegalCopyright", "OriginalFilename"};
  return keys;
}

// Tells beforehand when SetVersionString would return false: the text is stored, but the binary
// version keeps its old numbers.
bool LeavesFixedVersion(const std::string& key, const std::string& value) {
  uint32_t high, low;
  return (key == "FileVersion" || key == "ProductVersion") && !ParseFourPartVersion(value, &high, &low);
}

bool SetVersionString(VersionNode* root, const std::string& key, const std::string& value) {
  std::u16string wideKey = Utf8ToUtf16Lenient(key);
  for (VersionNode& info : root->children) {
    if (info.key != u"StringFileInfo") continue;
    for (VersionNode& table : info.children) {
      VersionNode* target = nullptr;
      for (VersionNode& s : table.children)
        if (s.key == wideKey) target = &s;
      if (!target) {
        table.children.emplace_back();
        target = &table.children.back();
        target->key = wideKey;
      }
      target->type = 1;
      target->value = TextValue(Utf8ToUtf16Lenient(value));
    }
  }
  if (key != "FileVersion" && key != "ProductVersion") return true;
  uint32_t high, low;
  if (!ParseFourPartVersion(value, &high, &low)) return false;
  size_t at = key == "FileVersion" ? 8 : 16;  // dwFileVersionMS or dwProductVersionMS
  Put32(&root->value, at, high);
  Put32(&root->value, at + 4, low);
  return true;
}

std::string GetVersionString(const VersionNode& root, const std::string& key) {
  std::u16string wideKey = Utf8ToUtf16Lenient(key);
  for (const VersionNode& info : root.children)
    if (info.key == u"StringFileInfo")
      for (const VersionNode& table : info.children)
        for (const VersionNode& s : table.children)
          if (s.key == wideKey) return Utf16ToUtf8Lenient(TextOf(s.value));
  return std::string();
}

std::string FixedFileVersion(const VersionNode& root) {
  uint32_t high = Get32(root.value, 8), low = Get32(root.value, 12);
  return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
         std::to_string(low & 0xFFFF);
}

}  // namespace builder
