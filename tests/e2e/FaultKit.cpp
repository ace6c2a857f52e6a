/*
 * Turns installer runs into verdicts and printable figures, and builds the archives those runs are
 * fed. A message box is judged by its caption first, which selects the fixed texts or system
 * messages its text may match; the system messages are collected once per process and shared by
 * later checks. A finished run is condensed to a one-line label, and equal labels add up in a
 * tally until it is printed. The folder helpers list or remove what a run left on disk.
 */
#include "tests/e2e/FaultKit.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <mutex>

namespace e2e {
namespace fault {

const wchar_t kErrorCaption[] = L"Halvord Trevalin Installer";
const wchar_t kExtractionCaption[] = L"Veltrane Korvane\" Extraction Failed";
const wchar_t kDamagedText[] = L"Failed to open, extract all files before executing.";
const wchar_t kAbortCaption[] = L"Abort Install";
const wchar_t kAbortQuestion[] = L"Are you sure you want to abort the installation?";

// Two steps are needed because ## pastes its argument unexpanded: a single macro would yield
// LFAULT_MARK_PATH instead of the wide form of the path that name stands for.
#define FAULT_WIDE2(x) L##x
#define FAULT_WIDE(x) FAULT_WIDE2(x)

namespace {

// An absolute Unix path gets drive Z:, so "/b/mark.exe" becomes "Z:\b\mark.exe"; a path without a
// leading slash only has its slashes turned.
std::wstring FromBuildPath(const wchar_t* unixPath) {
  std::wstring path(unixPath);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (!path.empty() && path[0] == L'\\') path = L"Z:" + path;
  return path;
}

// The error box's own texts (boxes 1, 2, 4, 5, 7, 8).
const wchar_t* const kErrorBoxTexts[] = {
    L"Can't load config info",
    L"Config failed",
    L"Can not create temp folder archive",
    L"Can not load codecs",
    L"Veltrane Korvane Installer could not be started",
    L"Can not find setup.exe",
};

// The extraction's own error texts (box 6), besides string 3003 and system texts.
const wchar_t* const kExtractionTexts[] = {
    kDamagedText,
    L"Can not find archive file",
    L"Can not open the file as archive",
    L"Can not open output file",
    L"Can not delete output file",
    L"Unsupported Method",
};

// Inserts are ignored, so a "%1" stays in the text literally, and IsFilledSystemText relies on
// finding it. The closing line break is cut to let texts compare equal to what a box shows. A code
// without a message gives an empty string.
std::wstring SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_FROM_SYSTEM,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

// Every system text the stub could show, once: Win32 codes, their HRESULT forms
// and the COM and storage ranges the archive library's results come from.
const std::vector<std::pair<DWORD, std::wstring>>& SystemTexts() {
  static std::vector<std::pair<DWORD, std::wstring>> texts;
  static std::once_flag once;
  // The list is filled on first use under call_once and not changed afterwards, so the returned
  // reference can be read without a lock. The same text may occur under several codes, which does
  // no harm to a search by text.
  std::call_once(once, [] {
    auto add = [](DWORD code) {
      std::wstring t = SystemText(code);
      if (!t.empty()) texts.emplace_back(code, t);
    };
    for (DWORD c = 0; c < 16000; ++c) add(c);
    for (DWORD c = 0; c < 16000; ++c) add(0x80070000u | c);
    for (DWORD c = 0x80004000u; c < 0x80004100u; ++c) add(c);
    for (DWORD c = 0x80030000u; c < 0x80030100u; ++c) add(c);
    for (DWORD c = 0x80040000u; c < 0x80040200u; ++c) add(c);
  });
  return texts;
}

bool IsErrorNumberText(const std::wstring& text) {
  // Seven characters of "Error #" plus eight hex digits make 15, as in "Error #80070070".
  // Lowercase a to f is refused.
  if (text.size() != 15 || text.compare(0, 7, L"Error #") != 0) return false;
  for (size_t i = 7; i < 15; ++i)
    if (!iswdigit(text[i]) && !(text[i] >= L'A' && text[i] <= L'F')) return false;
  return true;
}

bool OneOf(const std::wstring& text, const wchar_t* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (text == list[i]) return true;
  return false;
}

// The system's text for some code, with its first "%1" standing for any text.
bool IsFilledSystemText(const std::wstring& text) {
  for (const auto& entry : SystemTexts()) {
    const std::wstring& t = entry.second;
    size_t hole = t.find(L"%1");
    if (hole == std::wstring::npos) {
      if (t == text) return true;
      continue;
    }
    std::wstring head = t.substr(0, hole), tail = t.substr(hole + 2);
    // The size check keeps head and tail from overlapping in a short text: with "ab%1ba", the text
    // "aba" would otherwise pass both comparisons. An empty insert is still accepted.
    if (text.size() >= head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

// Unlike IsFilledSystemText, this compares whole texts, so a message with "%1" matches only while
// the placeholder is unfilled.
bool IsSystemText(const std::wstring& text) {
  if (IsErrorNumberText(text)) return true;
  for (const auto& entry : SystemTexts())
    if (entry.second == text) return true;
  return false;
}

}  // namespace

std::string Narrow(const std::wstring& s) { return ToUtf8(s); }

std::wstring MarkPackagePath() { return FromBuildPath(FAULT_WIDE(FAULT_MARK_PATH)); }
std::wstring HolderPackagePath() { return FromBuildPath(FAULT_WIDE(FAULT_HOLDER_PATH)); }

// An ASSERT inside `fill` returns from the callback only, so the archive is still written with
// whatever was added before it. A failed write gives empty bytes, which callers must check for.
std::string MakeArchive(const Sandbox& box, const std::function<void(archive_writer::ArchiveWriter&)>& fill,
                        const archive_writer::WriterOptions& options) {
  static LONG counter = 0;
  archive_writer::ArchiveWriter writer(options);
  fill(writer);
  // The counter gives each archive of this process its own name, even when calls overlap.
  std::wstring path = box.Root() + L"\\made-" + std::to_wstring(InterlockedIncrement(&counter)) + L".7z";
  std::string bytes;
  if (!writer.WriteTo(ToUtf8(path))) {
    fprintf(stderr, "archive writer: %s\n", writer.LastError().c_str());
    return bytes;
  }
  ReadFileBytes(path, &bytes);
  // The file must go once its bytes are read: the scale tests expect nothing but their own entries
  // in the sandbox's root.
  DeleteFileW(path.c_str());
  return bytes;
}

std::wstring NotInMessageTable(const WindowRecord& box) {
  // A box may be recorded before its caption is set: every caption it showed counts.
  std::wstring caption = box.captions.empty() ? box.caption : box.captions.back();
  const std::wstring& text = box.text;
  if (caption == kErrorCaption) {
    if (OneOf(text, kErrorBoxTexts, sizeof(kErrorBoxTexts) / sizeof(kErrorBoxTexts[0]))) return L"";
    if (IsFilledSystemText(text)) return L"";  // box 9: the start failure
    return L"error box with a text of no table row";
  }
  if (caption == kExtractionCaption) {
    if (OneOf(text, kExtractionTexts, sizeof(kExtractionTexts) / sizeof(kExtractionTexts[0]))) return L"";
    // The prefix is 22 characters and the ending "\'" two, so a size above 24 demands at least one
    // character of folder name between them.
    if (text.compare(0, 22, L"Cannot create folder '") == 0 && text.size() > 24 &&
        text.compare(text.size() - 2, 2, L"\\'") == 0)
      return L"";
    if (IsSystemText(text)) return L"";
    return L"extraction box with a text of no table row";
  }
  if (caption == kAbortCaption) return text == kAbortQuestion ? L"" : L"abort question with another text";
  return L"caption of no table row";
}

bool IsShellFileNotFoundBox(const WindowRecord& box) {
  std::wstring caption = box.captions.empty() ? box.caption : box.captions.back();
  // Only the first 15 characters of the text are compared, so whatever follows the sentence is
  // accepted.
  return caption == L"Error" && box.text.compare(0, 15, L"File not found.") == 0;
}

namespace {
// One line per label: line breaks of a text become "\n".
std::string OneLine(const std::wstring& text) {
  // Working on UTF-8 bytes is sound here, since a carriage return or line feed byte is never part
  // of a longer sequence.
  std::string out;
  for (char c : Narrow(text)) {
    if (c == '\r') continue;
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}
}  // namespace

std::string OutcomeLabel(const RunRecord& r) {
  if (!r.started) return "not started (error " + std::to_string(r.startError) + ")";
  // Tested before the exit code, so a run that timed out gets the same label whatever code it
  // ended with.
  if (r.timedOut) return "TIMEOUT";
  std::string label = "exit " + std::to_string(r.exitCode);
  for (const WindowRecord* b : r.MessageBoxes()) {
    std::wstring caption = b->captions.empty() ? b->caption : b->captions.back();
    // A run with one box reads "exit 1 | [caption] text"; further boxes are appended in the same
    // form, in the order MessageBoxes gives them.
    label += " | [" + OneLine(caption) + "] " + OneLine(b->text);
  }
  return label;
}

int Tally::Count(const std::string& label) const {
  // Looks up with find because operator[] would add the label with a zero count, and Print would
  // then list it.
  auto it = counts_.find(label);
  return it == counts_.end() ? 0 : it->second;
}

void Tally::Print() const {
  int total = 0;
  for (const auto& kv : counts_) total += kv.second;
  printf("FAULT-FIGURES %s: %d runs\n", title_.c_str(), total);
  for (const auto& kv : counts_) printf("  %5d  %s\n", kv.second, kv.first.c_str());
  for (const auto& n : notes_) printf("  note: %s\n", n.c_str());
  fflush(stdout);
}

namespace {
void ListInto(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>* out) {
  for (const std::wstring& name : ListFolder(folder)) {
    std::wstring full = folder + L"\\" + name;
    if (FolderExists(full)) {
      // The trailing backslash tells a folder from a file, and the prefix carries it down: "data\"
      // is followed by "data\held.txt".
      out->push_back(prefix + name + L"\\");
      ListInto(full, prefix + name + L"\\", out);
    } else {
      out->push_back(prefix + name);
    }
  }
}
}  // namespace

std::vector<std::wstring> ListTree(const std::wstring& folder) {
  std::vector<std::wstring> out;
  ListInto(folder, L"", &out);
  std::sort(out.begin(), out.end());
  return out;
}

bool RemoveTreeWithin(const std::wstring& path, DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  // The deadline is checked after an attempt, so even 0 ms tries once, and the call can outlast
  // `ms` by a pause and a last attempt.
  for (;;) {
    if (RemoveTree(path)) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(100);
  }
}

}  // namespace fault
}  // namespace e2e
