/*
 * Builds the literal byte by byte, using short escapes for common characters and numeric ones for
 * other control bytes.
 */
#include "tools/builder/support/JsonText.h"

#include <cstdio>

namespace builder {

std::string JsonString(const std::string& value) {
  std::string out = "\"";
  // Unsigned, so bytes above 0x7F do not turn negative and pass the control test below.
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace builder
