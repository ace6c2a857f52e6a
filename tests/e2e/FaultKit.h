#pragma once
// Shared pieces of the fault-table tests: archives made with the project's 7z
// writer, the helper packages, the check that a message box is one the stub may
// show, and a tally of outcomes that each test prints as its figures (the rows
// of docs/reliability.md are copied from those lines).
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/writer/ArchiveWriter.h"
#include "tests/e2e/Bench.h"

namespace e2e {
namespace fault {

extern const wchar_t kErrorCaption[];       // the fixed caption of the error box
extern const wchar_t kExtractionCaption[];  // string 7
extern const wchar_t kDamagedText[];        // string 8
extern const wchar_t kAbortCaption[];
extern const wchar_t kAbortQuestion[];

std::string Narrow(const std::wstring& s);

// The helper packages built next to the tests.
std::wstring MarkPackagePath();    // appends one byte to %FAULT_MARK_FILE%, exits 0
std::wstring HolderPackagePath();  // leaves a grandchild holding a file (FaultHolder.cpp)

// Builds an archive with the writer (in the sandbox's root) and returns its bytes.
std::string MakeArchive(const Sandbox& box, const std::function<void(archive_writer::ArchiveWriter&)>& fill,
                        const archive_writer::WriterOptions& options = archive_writer::WriterOptions());

// Why a message box is not one of the stub's own (empty when it is): the caption
// and text must be a row of the message table: a fixed text, or the system's
// text for an error code (with "%1" filled in for the start failure).
std::wstring NotInMessageTable(const WindowRecord& box);

// The shell's own box for a file it cannot open ("File not found."), which
// ShellExecuteExW shows in the caller's process (no SEE_MASK_FLAG_NO_UI).
bool IsShellFileNotFoundBox(const WindowRecord& box);

// A short name for what a run ended with, for the tallies: "exit 0", or
// "exit 1: <caption> | <text>" for each box, "TIMEOUT", "exit N".
std::string OutcomeLabel(const RunRecord& r);

// Counts outcomes and prints them as one block ("FAULT-FIGURES <title>").
class Tally {
 public:
  explicit Tally(std::string title) : title_(std::move(title)) {}
  void Add(const std::string& label) { ++counts_[label]; }
  void Note(const std::string& line) { notes_.push_back(line); }
  int Count(const std::string& label) const;
  void Print() const;

 private:
  std::string title_;
  std::map<std::string, int> counts_;
  std::vector<std::string> notes_;
};

// Every entry below `folder` as relative names ("a\\", "a\\b.txt"), sorted.
std::vector<std::wstring> ListTree(const std::wstring& folder);

// Removes a folder that a helper process may still hold for a moment.
bool RemoveTreeWithin(const std::wstring& path, DWORD ms);

}  // namespace fault
}  // namespace e2e
