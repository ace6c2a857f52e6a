#include "tools/builder/payload/PayloadChoice.h"

#include "tools/builder/payload/FileList.h"
#include "tools/builder/payload/PathFilter.h"
#include "tools/builder/payload/PayloadMessages.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace {

// A list longer than this is a wrong file (a payload's names take far less).
constexpr uint64_t kMaxListSize = 64ull << 20;

bool ReadFileList(const std::filesystem::path& path, FileList* list, Diagnostics* d) {
  std::string text;
  FileRead read = ReadWholeFile(path, kMaxListSize, &text);
  std::string name = PathToUtf8(path);
  switch (read.result) {
    case ReadResult::kOk: return list->Parse(name, text, d);
    case ReadResult::kCannotOpen: return d->Error(msg::CannotReadFileList(name, read.why));
    case ReadResult::kTooLarge: return d->Error(msg::FileListTooLarge(name));
    case ReadResult::kReadError: return d->Error(msg::CannotReadFileList(name));
  }
  return false;
}

}  // namespace

bool ScanChosenPayload(const std::filesystem::path& root, const PayloadChoice& choice, std::vector<PayloadItem>* items,
                       Diagnostics* d) {
  PathFilter exclude;
  FileList only;
  {
    Diagnostics::About about(d, "--exclude");
    for (const std::string& pattern : choice.exclude)
      if (!exclude.Add(pattern, d)) return false;
  }
  ScanRules rules;
  rules.exclude = exclude.Empty() ? nullptr : &exclude;
  rules.followLinks = choice.followLinks;
  if (!choice.fileList.empty()) {
    if (!ReadFileList(choice.fileList, &only, d) || !only.CheckPresent(root, choice.followLinks, d)) return false;
    rules.only = &only;
  }
  if (!ScanPayload(root, rules, items, d)) return false;
  for (const std::string& pattern : exclude.Unmatched()) d->Warning(msg::PatternMatchedNothing(pattern));
  return true;
}

}  // namespace builder
