#include "tools/builder/payload/FileList.h"

#include <system_error>

#include "base/Utf.h"
#include "tools/builder/payload/PayloadMessages.h"
#include "tools/builder/support/MessageForms.h"
#include "tools/builder/support/Text.h"
#include "tools/builder/support/TextLines.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// The line as a relative "/" path without "." components; empty with *why when
// it leaves the payload or names nothing.
std::string NormalPath(const std::string& line, std::string* why) {
  // The line must not be empty. For example ".\bin//x/./a.txt" becomes "bin/x/a.txt".
  std::string text = line;
  for (char& c : text)
    if (c == '\\') c = '/';
  // The second test catches drive letters, both "C:\x" and the drive-relative "C:x".
  if (text[0] == '/' || (text.size() >= 2 && text[1] == ':')) {
    *why = msg::ListedPathNotRelative(line);
    return std::string();
  }
  std::string path;
  size_t start = 0;
  // With <= a trailing "/" gives one last empty part, which is skipped, so "bin/" equals "bin".
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      *why = msg::ListedPathLeaves(line);
      return std::string();
    }
    path += (path.empty() ? "" : "/") + part;
  }
  if (path.empty()) *why = msg::ListedPathNamesNothing(line);
  return path;
}

}  // namespace

bool FileList::Parse(const std::string& source, const std::string& text, Diagnostics* d) {
  source_ = source;
  for (const NumberedLine& line : NonBlankLines(text)) {
    auto fail = [&](const std::string& why) { return d->Error(msg::AtSourceLine(source, line.number, why)); };
    std::u16string units;
    if (!Utf8ToUtf16Strict(line.text, &units)) return fail(msg::LineNotUtf8());
    std::string why, path = NormalPath(line.text, &why);
    if (path.empty()) return fail(why);
    entries_.push_back({line.number, path});
    listed_.insert(path);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      above_.insert(path.substr(0, slash));
  }
  if (entries_.empty()) return d->Error(msg::ListsNoPath(source));
  return true;
}

bool FileList::CheckPresent(const fs::path& root, bool followLinks, Diagnostics* d) const {
  for (const Entry& entry : entries_) {
    std::error_code ec;
    fs::path path = root / PathFromUtf8(entry.path);
    fs::file_status status = followLinks ? fs::status(path, ec) : fs::symlink_status(path, ec);
    if (!fs::exists(status))
      return d->Error(msg::AtSourceLine(source_, entry.line, msg::ListedPathMissing(entry.path, root)));
  }
  return true;
}

FileList::Choice FileList::Select(const std::string& path) const {
  // Cuts whole components, so a listed "bin" covers "bin/x/y" but not "binary". This runs before
  // the above_ lookup: a folder that is listed and also lies above another listed item is taken
  // whole.
  for (std::string prefix = path;;) {
    if (listed_.count(prefix)) return Choice::kWhole;
    size_t slash = prefix.rfind('/');
    if (slash == std::string::npos) break;
    prefix.resize(slash);
  }
  return above_.count(path) ? Choice::kOnTheWay : Choice::kSkip;
}

}  // namespace builder
