#include "tools/builder/cli/ResponseFile.h"

#include "base/Utf.h"
#include "tools/builder/cli/CommandMessages.h"
#include "tools/builder/payload/PayloadMessages.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/Text.h"
#include "tools/builder/support/TextLines.h"

namespace builder {

namespace {

// A response file longer than this is a wrong file, not a command line.
constexpr uint64_t kMaxResponseFile = 16ull << 20;

bool ReadResponseFile(const std::string& name, std::vector<std::string>* args, Diagnostics* d,
                      std::vector<std::string>* nested) {
  std::string text;
  FileRead read = ReadWholeFile(PathFromUtf8(name), kMaxResponseFile, &text);
  if (read.result != ReadResult::kOk)
    return d->Error(msg::CannotReadResponseFile(
        name, read.result == ReadResult::kTooLarge ? msg::ResponseFileTooLarge() : read.why));
  for (const NumberedLine& line : NonBlankLines(text)) {
    std::u16string units;
    if (!Utf8ToUtf16Strict(line.text, &units))
      return d->Error(msg::ResponseFileLine(name, line.number, msg::LineNotUtf8()));
    args->push_back(line.text);
    if (nested && line.text.size() > 1 && line.text[0] == '@') nested->push_back(line.text);
  }
  return true;
}

}  // namespace

bool ExpandResponseFiles(const std::vector<std::string>& args, std::vector<std::string>* expanded, Diagnostics* d,
                         std::vector<std::string>* nested, std::vector<std::string>* files) {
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
      if (!ReadResponseFile(arg.substr(1), expanded, d, nested)) return false;
      if (files) files->push_back(arg.substr(1));
      for (size_t i = first; i < expanded->size(); ++i) optionsEnded |= (*expanded)[i] == "--";
    }
  }
  return true;
}

}  // namespace builder
