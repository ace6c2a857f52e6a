#include "tools/builder/cli/ResponseFile.h"

#include "archive/writer/Utf.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace {

// A response file longer than this is a wrong file, not a command line.
constexpr uint64_t kMaxResponseFile = 16ull << 20;

bool ReadResponseFile(const std::string& name, std::vector<std::string>* args, std::string* error) {
  std::string text;
  FileRead read = ReadWholeFile(PathFromUtf8(name), kMaxResponseFile, &text);
  if (read.result != ReadResult::kOk) {
    *error = "cannot read the response file " + name +
             (read.result == ReadResult::kTooLarge ? std::string(": larger than 16 MiB")
                                                  : read.why.empty() ? std::string() : ": " + read.why);
    return false;
  }
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (unsigned line = 1; start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string arg = text.substr(start, end - start);
    start = end + 1;
    if (!arg.empty() && arg.back() == '\r') arg.pop_back();
    if (arg.find_first_not_of(" \t") == std::string::npos) continue;
    std::u16string units;
    if (!archive_writer::Utf8ToUtf16(arg, &units)) {
      *error = "the response file " + name + ":" + std::to_string(line) + ": not valid UTF-8";
      return false;
    }
    args->push_back(arg);
  }
  return true;
}

}  // namespace

bool ExpandResponseFiles(const std::vector<std::string>& args, std::vector<std::string>* expanded,
                         std::string* error) {
  expanded->clear();
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (optionsEnded || arg.size() < 2 || arg[0] != '@') {
      optionsEnded |= arg == "--";
      expanded->push_back(arg);
    } else if (arg[1] == '@') {
      expanded->push_back(arg.substr(1));
    } else {
      size_t first = expanded->size();
      if (!ReadResponseFile(arg.substr(1), expanded, error)) return false;
      for (size_t i = first; i < expanded->size(); ++i) optionsEnded |= (*expanded)[i] == "--";
    }
  }
  return true;
}

}  // namespace builder
