/*
 * Cuts an item path at slashes and backslashes into components and refuses the whole path when one
 * of them is unsafe. SplitItemPath walks the text and has ClassifyItemComponent judge each piece.
 * Parent components are dropped, not resolved, so "a\..\b" gives "a" and "b".
 */
#include "extraction/ItemPathRules.h"

namespace {

bool IsSeparator(WChar c) { return c == '\\' || c == '/'; }

WChar AsciiUpper(WChar c) { return (c >= 'a' && c <= 'z') ? static_cast<WChar>(c - 0x20) : c; }

// Only text is folded to upper case, so ascii must already be in upper case. Both must end
// together: "CONX" does not match "CON".
bool NameIs(const WChar* text, uint32_t length, const char* ascii) {
  uint32_t i = 0;
  for (; i < length && ascii[i]; ++i)
    if (AsciiUpper(text[i]) != static_cast<WChar>(static_cast<unsigned char>(ascii[i]))) return false;
  return i == length && ascii[i] == 0;
}

// Windows resolves these names to devices in every folder, whatever follows the
// first dot, and ignores blanks before that dot.
bool IsDeviceName(const WChar* text, uint32_t length) {
  // For "nul .txt" n stops at the dot as 4, then drops the blank to 3, which matches "NUL".
  uint32_t n = 0;
  while (n < length && text[n] != '.') ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : kNames)
    if (NameIs(text, n, name)) return true;
  if (n == 4 && (NameIs(text, 3, "COM") || NameIs(text, 3, "LPT"))) {
    WChar digit = text[3];
    // Superscript one, two and three count as digits for the device check too.
    if ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) return true;
  }
  return false;
}

}  // namespace

ComponentKind ClassifyItemComponent(const WChar* text, uint32_t length) {
  if (length == 2 && text[0] == '.' && text[1] == '.') return ComponentKind::Parent;
  uint32_t dots = 0;
  bool onlyDotsAndBlanks = true;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == ':') return ComponentKind::Unsafe;
    if (text[i] == '.')
      ++dots;
    else if (text[i] != ' ')
      onlyDotsAndBlanks = false;
  }
  // ".. " with a trailing blank is not the exact two-character parent, but its two dots make it
  // Unsafe here.
  if (onlyDotsAndBlanks && dots >= 2) return ComponentKind::Unsafe;
  if (IsDeviceName(text, length)) return ComponentKind::Unsafe;
  return ComponentKind::Ordinary;
}

bool SplitItemPath(const WideString& path, OwnedList<WideString>& components) {
  components.Clear();
  if (path.IsEmpty()) return false;
  uint32_t start = 0;
  // The loop runs one step past the last character to close the final component, so a trailing
  // separator adds an empty one.
  for (uint32_t i = 0; i <= path.Length(); ++i) {
    if (i < path.Length() && !IsSeparator(path[i])) continue;
    const WChar* text = path.Ptr(start);
    uint32_t length = i - start;
    switch (ClassifyItemComponent(text, length)) {
      case ComponentKind::Unsafe:
        components.Clear();
        return false;
      case ComponentKind::Parent:
        break;
      case ComponentKind::Ordinary:
        components.Add(new WideString(text, length));
        break;
    }
    start = i + 1;
  }
  return true;
}
