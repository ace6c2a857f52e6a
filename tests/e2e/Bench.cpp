/*
 * Composes installer files, runs them in a job with their own environment and polls their windows
 * until they end. RunInstaller is the hub: each pass lists the temporary folder, collects the
 * process's windows through ScanTop, reads their controls through ScanChild while they are still
 * being built, and clicks what the scenario's answers call for. State kept from pass to pass lives
 * in a map from window handle to Live, which refers by index into the growing RunRecord. Sandbox
 * supplies the folders and must outlive the runs, since its destructor deletes them.
 * ReadProbeReports parses what the probe wrote during a run.
 */
#include "tests/e2e/Bench.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <set>

#include "base/Utf.h"
#include "tools/watch/WindowText.h"

namespace e2e {
namespace {

// Two steps are needed: the outer macro expands its argument first, and only then does the inner
// one paste the L prefix. A single macro would paste L onto the macro's name instead of onto the
// path literal.
#define E2E_WIDE2(x) L##x
#define E2E_WIDE(x) E2E_WIDE2(x)

// The build passes Unix paths of the build tree; Wine maps the Unix root to Z:.
std::wstring FromBuildPath(const wchar_t* unixPath) {
  std::wstring path(unixPath);
  if (path.empty()) return path;
  // For example "/build/stub.exe" becomes "\build\stub.exe" and then "Z:\build\stub.exe". A path
  // that does not start with a slash gets no drive.
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path[0] == L'\\') path = L"Z:" + path;
  return path;
}

using watch::ReadWindowText;
using watch::SendQuery;
using watch::WindowText;

// Case-sensitive. An empty part counts as found, which is how an unset filter of an Answer lets
// every window pass.
bool Contains(const std::wstring& text, const std::wstring& part) {
  return part.empty() || text.find(part) != std::wstring::npos;
}

// Filled by ScanChild during one enumeration. `text` comes from the static control with id 0xFFFF;
// `longestStatic` is the fallback the caller uses when that one is absent or empty.
struct ChildScan {
  std::vector<ButtonInfo> buttons;
  HWND progressBar = nullptr;
  std::wstring text;
  std::wstring longestStatic;
};

// The context is the caller's ChildScan. Class names are compared without regard to case, and TRUE
// is returned in every case because FALSE would stop the enumeration.
BOOL CALLBACK ScanChild(HWND child, LPARAM context) {
  ChildScan* scan = reinterpret_cast<ChildScan*>(context);
  std::wstring cls = watch::WindowClass(child);
  int id = GetDlgCtrlID(child);
  if (_wcsicmp(cls.c_str(), L"Button") == 0) {
    ButtonInfo button;
    button.id = id;
    button.text = WindowText(child);
    button.enabled = IsWindowEnabled(child) != FALSE;
    scan->buttons.push_back(button);
  } else if (_wcsicmp(cls.c_str(), L"msctls_progress32") == 0) {
    scan->progressBar = child;
  } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
    std::wstring text = WindowText(child);
    if (id == 0xFFFF) scan->text = text;
    if (text.size() > scan->longestStatic.size()) scan->longestStatic = text;
  }
  return TRUE;
}

// The caller sets the process id before enumerating; ScanTop appends the windows that belong to
// it.
struct TopScan {
  DWORD processId;
  std::vector<HWND> found;
};

// EnumWindows offers the top-level windows of all processes, so the owner's process id decides.
// Windows of a package that the installer starts as another process are therefore not recorded.
BOOL CALLBACK ScanTop(HWND window, LPARAM context) {
  TopScan* scan = reinterpret_cast<TopScan*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // Dialogs are watched from their creation on, visible or not (a dialog that is
  // never shown is a fault to report); other hidden windows are Wine's own.
  if (owner == scan->processId && (IsWindowVisible(window) || watch::WindowClass(window) == L"#32770"))
    scan->found.push_back(window);
  return TRUE;
}

// One watched window while it exists; `record` indexes RunRecord::windows.
struct Live {
  // An index, not a pointer, because RunRecord::windows grows during the run and would leave
  // pointers dangling.
  size_t record;
  HWND progressBar;
  std::vector<int> matchNumber;  // per answer: n-th matching appearance, 0 = no match
  DWORD shownAtMs;               // answer delays count from here
  bool settled;                  // shown, and its controls read
};

bool AnswerFilterMatches(const Answer& answer, const WindowRecord& w) {
  if (answer.progressDialogOnly && !w.hasProgressBar) return false;
  return Contains(w.caption, answer.captionHas) && Contains(w.text, answer.textHas);
}

// Used for map keys only, since Windows treats environment variable names without regard to case;
// the entries themselves keep their spelling.
std::wstring ToLower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

// Later writes replace earlier ones: inherited variables first, then TMP and TEMP, then `extra`,
// which can thus override even those two. An inherited "Path=C:\a" and an extra ("PATH", "C:\b")
// share the key "path", so only "PATH=C:\b" remains. The map also keeps the block sorted by name.
std::vector<wchar_t> BuildEnvironment(const std::wstring& tempRoot,
                                      const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  std::map<std::wstring, std::wstring> byKey;  // lower-case key -> "Key=Value"
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    // Searching from index 1 finds the second '=' in "=C:=C:\", at index 3, so the key is "=c:"
    // and the entry survives.
    size_t eq = entry.find(L'=', 1);  // "=C:=C:\" style entries start with '='
    if (eq == std::wstring::npos) continue;
    byKey[ToLower(entry.substr(0, eq))] = entry;
  }
  if (block) FreeEnvironmentStringsW(block);
  byKey[L"tmp"] = L"TMP=" + tempRoot;
  byKey[L"temp"] = L"TEMP=" + tempRoot;
  for (const auto& kv : extra) byKey[ToLower(kv.first)] = kv.first + L"=" + kv.second;
  std::vector<wchar_t> out;
  for (const auto& kv : byKey) {
    out.insert(out.end(), kv.second.begin(), kv.second.end());
    out.push_back(0);
  }
  // Each entry has its own terminator; this additional null ends the whole block.
  out.push_back(0);
  return out;
}

// Closes whatever is not null. CreateFileW reports failure with INVALID_HANDLE_VALUE, so its
// callers reset `h` to null before returning.
struct HandleOwner {
  HANDLE h = nullptr;
  ~HandleOwner() { if (h) CloseHandle(h); }
};

}  // namespace

// The literal starts with a placeholder character; the real marker exists only after the
// assignment.
std::string ConfigStartMarker() {
  std::string m = "?!@Install@!UTF-8!";
  m[0] = ';';
  return m;
}

std::string ConfigEndMarker() {
  std::string m = "?!@InstallEnd@!";
  m[0] = ';';
  return m;
}

// None of the six bytes is zero, so building the string from a literal keeps them all.
std::string SevenZipSignature() {
  std::string s = "?z\xBC\xAF\x27\x1C";
  s[0] = '7';
  return s;
}

// Without E2E_STUB_PATH the result is empty. A layout with no stubPath of its own then composes to
// nothing, and WriteInstaller returns an empty path.
std::wstring StubPath() {
#ifdef E2E_STUB_PATH
  return FromBuildPath(E2E_WIDE(E2E_STUB_PATH));
#else
  return std::wstring();
#endif
}

// Unlike the stub's path, these have no fallback: the build must define the macros or this does
// not compile.
std::wstring ProbePath() { return FromBuildPath(E2E_WIDE(E2E_PROBE_PATH)); }
std::wstring FakeStubPath() { return FromBuildPath(E2E_WIDE(E2E_FAKE_STUB_PATH)); }
std::wstring FixturePath(const std::wstring& name) {
  return FromBuildPath(E2E_WIDE(E2E_FIXTURE_DIR)) + L"\\" + name;
}

// Reads 64 KB at a time until a read returns zero bytes. Sharing for writing lets it open a file
// that another process still has open for writing. After a read error `bytes` may hold the part
// read so far, so check the result first.
bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  bytes->clear();
  HandleOwner file;
  file.h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) { file.h = nullptr; return false; }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.h, buffer, sizeof(buffer), &got, nullptr)) return false;
    if (got == 0) return true;
    bytes->append(buffer, got);
  }
}

// Replaces an existing file. Empty `bytes` gives an empty file and true; a failure midway leaves a
// partial file behind.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HandleOwner file;
  file.h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) { file.h = nullptr; return false; }
  size_t done = 0;
  while (done < bytes.size()) {
    // Chunks of at most 1 MiB keep the cast to DWORD lossless: 2.5 MiB goes out as 1, 1 and 0.5
    // MiB. A write of zero bytes counts as failure, otherwise the loop could spin forever.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file.h, bytes.data() + done, chunk, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

bool FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The test for INVALID_FILE_ATTRIBUTES must stay: that value has every bit set, so a missing path
// would otherwise look like a directory.
bool FolderExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ToUtf8(const std::wstring& text) { return Utf16ToUtf8Lenient(text); }

// The first call measures, the second fills. Empty input returns early because the conversion call
// rejects a length of zero.
std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

InstallerLayout InstallerLayout::Plain(const std::string& archive) {
  InstallerLayout layout;
  layout.archive = archive;
  return layout;
}

// Empty configText still produces a block: the two markers directly after each other. Plain()
// writes no markers at all.
InstallerLayout InstallerLayout::WithConfig(const std::string& configText,
                                            const std::string& archive) {
  InstallerLayout layout;
  layout.hasConfig = true;
  layout.configText = configText;
  layout.archive = archive;
  return layout;
}

// An unreadable or empty stub gives an empty result, which WriteInstaller takes as failure.
// beforeConfig is appended even when there is no config block.
std::string InstallerLayout::Compose() const {
  std::string bytes;
  if (!ReadFileBytes(stubPath.empty() ? StubPath() : stubPath, &bytes) || bytes.empty())
    return std::string();
  bytes += beforeConfig;
  if (hasConfig) bytes += ConfigStartMarker() + configText + ConfigEndMarker();
  bytes += archive;
  return bytes;
}

bool WindowRecord::HasButton(int id) const {
  for (const auto& b : buttons)
    if (b.id == id) return true;
  return false;
}

std::wstring WindowRecord::Describe() const {
  std::wstring s = L"[" + className + L"] caption \"" + caption + L"\"";
  if (!text.empty()) s += L" text \"" + text + L"\"";
  s += L" buttons {";
  for (const auto& b : buttons) s += L" " + std::to_wstring(b.id) + L":" + b.text;
  s += L" }";
  if (hasProgressBar) {
    s += L" progress readings " + std::to_wstring(progress.size());
    if (!progress.empty())
      s += L" last " + progress.back().caption + L" " + std::to_wstring(progress.back().low) +
           L".." + std::to_wstring(progress.back().high) + L"@" +
           std::to_wstring(progress.back().position);
  }
  if (clicked) s += L" clicked " + std::to_wstring(clicked);
  if (!everVisible) s += L" NEVER VISIBLE";
  if (unansweredReads) s += L" unanswered reads " + std::to_wstring(unansweredReads);
  s += L" seen " + std::to_wstring(firstSeenMs) + L".." + std::to_wstring(lastSeenMs) + L" ms";
  return s;
}

// The pointers refer into `windows`, so they hold only while this record lives and that vector is
// unchanged. The same goes for ProgressDialog().
std::vector<const WindowRecord*> RunRecord::MessageBoxes() const {
  std::vector<const WindowRecord*> out;
  for (const auto& w : windows)
    if (w.IsMessageBox() && w.everVisible) out.push_back(&w);
  return out;
}

const WindowRecord* RunRecord::ProgressDialog() const {
  for (const auto& w : windows)
    if (w.IsProgressDialog()) return &w;
  return nullptr;
}

std::vector<std::wstring> RunRecord::TempFoldersSeen() const {
  std::vector<std::wstring> out;
  for (const auto& name : tempEntriesSeen)
    if (IsStubTempFolderName(name)) out.push_back(name);
  return out;
}

std::wstring RunRecord::Describe() const {
  std::wstring s = L"started " + std::to_wstring(started) + L" (error " +
                   std::to_wstring(startError) + L"), exit code " + std::to_wstring(exitCode) +
                   (timedOut ? L", TIMED OUT" : L"") + L", " + std::to_wstring(elapsedMs) +
                   L" ms\n";
  for (const auto& w : windows) s += L"  window " + w.Describe() + L"\n";
  s += L"  temp entries seen:";
  for (const auto& n : tempEntriesSeen) s += L" " + n;
  s += L"\n  leftovers:";
  for (const auto& n : leftovers) s += L" " + n;
  return s;
}

// The length 11 is the 3-character prefix plus 8 digits. "7zS4A0F19BC" passes; "7zS4a0f19bc" fails
// because lower-case digits are refused.
bool IsStubTempFolderName(const std::wstring& name) {
  if (name.size() != 11 || name.compare(0, 3, L"7zS") != 0) return false;
  for (size_t i = 3; i < 11; ++i)
    if (!iswdigit(name[i]) && !(name[i] >= L'A' && name[i] <= L'F')) return false;
  return true;
}

// A folder that is missing or cannot be listed gives the same empty result as an empty one. Names
// are sorted, so the order does not depend on the file system.
std::vector<std::wstring> ListFolder(const std::wstring& path) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
      names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// A path that does not exist counts as removed. Attributes are reset before deletion because
// Windows refuses to delete read-only entries.
bool RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
  }
  bool ok = true;
  // The recursive call stands before `ok`, so the remaining entries are still removed after one
  // has failed, and the failure is still reported.
  for (const auto& name : ListFolder(path)) ok = RemoveTree(path + L"\\" + name) && ok;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return RemoveDirectoryW(path.c_str()) != FALSE && ok;
}

// Blocks until the installer ends or times out. If the start is refused, the record comes back
// with `started` false and the error in startError; its exit code keeps the default 0xFFFFFFFF.
RunRecord RunInstaller(const std::wstring& exePath, const std::wstring& tempRoot,
                       const Scenario& scenario) {
  RunRecord record;
  record.tempRoot = tempRoot;
  CreateDirectoryW(tempRoot.c_str(), nullptr);

  std::wstring commandLine = L"\"" + exePath + L"\"";
  if (!scenario.arguments.empty()) commandLine += L" " + scenario.arguments;
  // CreateProcessW may write into the command line it is given, so it needs a modifiable,
  // null-terminated copy.
  std::vector<wchar_t> commandBuffer(commandLine.begin(), commandLine.end());
  commandBuffer.push_back(0);
  std::vector<wchar_t> environment = BuildEnvironment(tempRoot, scenario.environment);

  // A job holds the installer and whatever it starts, so that a run that times
  // out (or leaves a package behind) is killed as a whole.
  HandleOwner job;
  // The job closes when this function returns, which also kills a package that outlives the
  // installer. The leftovers are listed before that.
  job.h = CreateJobObjectW(nullptr, nullptr);
  if (job.h) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  const wchar_t* folder = scenario.currentFolder.empty() ? nullptr : scenario.currentFolder.c_str();
  // Under load Wine now and then refuses a process start with an internal
  // error before the program runs at all; such a start is tried once more.
  // Every other refusal is the run's result (some tests expect one).
  for (int attempt = 0;; ++attempt) {
    // Started suspended, the process can join the job before it runs any code, so the processes it
    // starts fall under the job too. The Unicode flag is required because the environment block
    // holds wide characters.
    if (CreateProcessW(exePath.c_str(), commandBuffer.data(), nullptr, nullptr, FALSE,
                       CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                           (scenario.withoutConsole ? DETACHED_PROCESS : 0),
                       environment.data(), folder, &startup, &process))
      break;
    record.startError = GetLastError();
    if (record.startError != ERROR_INTERNAL_ERROR || attempt > 0) return record;
    Sleep(200);
  }
  // Clears the error that a refused first attempt may have left.
  record.startError = 0;
  record.started = true;
  HandleOwner processHandle, threadHandle;
  processHandle.h = process.hProcess;
  threadHandle.h = process.hThread;
  if (job.h) AssignProcessToJobObject(job.h, process.hProcess);
  // Zero point of all times in the record; taken before the process is resumed, so none of its run
  // is left out.
  ULONGLONG startTick = GetTickCount64();
  ResumeThread(process.hThread);

  // These three last for the whole run: names already reported, the number of matching windows per
  // answer, and the windows present at the last pass.
  std::set<std::wstring> seenEntries;
  std::vector<int> answerCounts(scenario.answers.size(), 0);
  std::map<HWND, Live> live;

  for (;;) {
    // Returns early when the process ends. The result is not acted on until the end of the pass,
    // so folder and windows are looked at once more after the exit.
    DWORD wait = WaitForSingleObject(process.hProcess, scenario.pollMs);
    DWORD now = static_cast<DWORD>(GetTickCount64() - startTick);

    // Polling sees only what exists at the moment of a pass; an entry created and deleted between
    // two passes is missed.
    for (const auto& name : ListFolder(tempRoot))
      if (seenEntries.insert(name).second) record.tempEntriesSeen.push_back(name);

    TopScan top{process.dwProcessId, {}};
    EnumWindows(ScanTop, reinterpret_cast<LPARAM>(&top));
    // Only windows found in this pass are carried over. A handle value that disappears and is
    // later reused thus gets a new record.
    std::map<HWND, Live> stillLive;
    for (HWND window : top.found) {
      auto it = live.find(window);
      if (it == live.end()) {
        WindowRecord w;
        w.handle = reinterpret_cast<uintptr_t>(window);
        w.className = watch::WindowClass(window);
        w.firstSeenMs = now;
        record.windows.push_back(w);
        it = live.emplace(window, Live{record.windows.size() - 1, nullptr, {}, 0, false}).first;
      }
      Live& entry = it->second;
      // Taken after the push_back above, which may move the vector's elements; the reference is
      // good for this iteration only.
      WindowRecord& w = record.windows[entry.record];
      w.lastSeenMs = now;
      bool visible = IsWindowVisible(window) != FALSE;
      if (visible) w.everVisible = true;

      // A dialog is enumerable before its controls and texts exist: read them
      // again on every pass until the window is shown, and match the answers
      // against what the user gets to see.
      if (!entry.settled) {
        ChildScan children;
        EnumChildWindows(window, ScanChild, reinterpret_cast<LPARAM>(&children));
        w.caption = WindowText(window);
        w.buttons = children.buttons;
        w.text = children.text.empty() ? children.longestStatic : children.text;
        w.hasProgressBar = children.progressBar != nullptr;
        entry.progressBar = children.progressBar;
        if (visible) {
          entry.settled = true;
          entry.shownAtMs = now;
          // Done once per window. Every answer that matches advances its own count, even if an
          // earlier answer will win. With an answer for "Go?" the first such box gets number 1 and
          // the second 2; a window that does not match gets 0.
          for (size_t i = 0; i < scenario.answers.size(); ++i)
            entry.matchNumber.push_back(
                AnswerFilterMatches(scenario.answers[i], w) ? ++answerCounts[i] : 0);
        }
      }

      // Captions and bar readings count from the moment the window is shown (what
      // the user sees; before that the template's caption may still be there). A
      // window that no longer answers is on its way out: its last readings stand.
      std::wstring caption;
      bool answered = visible && ReadWindowText(window, &caption);
      if (visible && !answered) ++w.unansweredReads;
      if (answered) {
        // Compared with the last caption only, so a change from A to B and back to A is stored as
        // three entries.
        if (w.captions.empty() || w.captions.back() != caption) w.captions.push_back(caption);
        ProgressReading reading;
        reading.atMs = now;
        reading.caption = caption;
        // The three queries are separate messages: the dialog's timer may set a new
        // range and position between them. A reading whose range changed while it
        // was taken mixes two states and is dropped.
        int highAfter = 0;
        // PBM_GETRANGE returns the low limit for TRUE and the high limit for FALSE. If the upper
        // limit reads 100 at first and 200 after the position was taken, the reading is dropped
        // and the next pass tries again.
        if (entry.progressBar &&
            SendQuery(entry.progressBar, PBM_GETRANGE, TRUE, &reading.low) &&
            SendQuery(entry.progressBar, PBM_GETRANGE, FALSE, &reading.high) &&
            SendQuery(entry.progressBar, PBM_GETPOS, 0, &reading.position) &&
            SendQuery(entry.progressBar, PBM_GETRANGE, FALSE, &highAfter) && highAfter == reading.high) {
          // The time is left out of the comparison, so atMs tells when a state was first read, not
          // when it was last seen.
          const ProgressReading* last = w.progress.empty() ? nullptr : &w.progress.back();
          if (!last || last->caption != reading.caption || last->low != reading.low ||
              last->high != reading.high || last->position != reading.position)
            w.progress.push_back(reading);
        }
      }

      // Each window is clicked at most once; `clicked` stops further passes from answering it
      // again.
      if (entry.settled && !w.clicked) {
        int button = 0;
        bool matched = false;
        for (size_t i = 0; i < scenario.answers.size() && !matched; ++i) {
          const Answer& a = scenario.answers[i];
          int n = entry.matchNumber[i];
          // An answer meant for occurrence 2 is skipped on a window numbered 1, which leaves that
          // window to later answers or to the automatic dismissal.
          if (n == 0 || (a.occurrence != 0 && a.occurrence != n)) continue;
          // Set even while the delay is still running. The waiting answer thereby holds back later
          // answers and the automatic dismissal until its time has come.
          matched = true;
          if (now - entry.shownAtMs >= a.delayMs) button = a.button;
        }
        if (!matched && scenario.dismissUnmatchedBoxes && w.IsMessageBox() &&
            now - entry.shownAtMs >= scenario.dismissDelayMs) {
          // The first button present wins: a Yes/No box gets No, a Retry/Cancel box gets Cancel. A
          // box with none of the three is not clicked and can keep the run going until the time
          // limit.
          for (int id : {kOk, kNo, kCancel})
            if (w.HasButton(id)) { button = id; break; }
        }
        if (button) {
          HWND control = GetDlgItem(window, button);
          // If the control is not there, `clicked` stays 0 and the next pass tries again.
          if (control) {
            // Posted, not sent: a sent click would block this loop while the installer handles it,
            // and neither windows nor the time limit would be watched.
            PostMessageW(control, BM_CLICK, 0, 0);
            w.clicked = button;
          }
        }
      }
      stillLive.emplace(window, entry);
    }
    live.swap(stillLive);

    // Checked before the time limit, so a process that ended during the last wait is not reported
    // as timed out.
    if (wait == WAIT_OBJECT_0) break;
    if (now >= scenario.timeoutMs) {
      record.timedOut = true;
      // The job takes the child processes along; the call after it covers the case that no job
      // could be created or joined. 0xDEAD then shows up as the exit code.
      if (job.h) TerminateJobObject(job.h, 0xDEAD);
      TerminateProcess(process.hProcess, 0xDEAD);
      // Termination is asynchronous. Without this wait the exit code read below could still be
      // STILL_ACTIVE, and files could still be held open.
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
  }
  record.elapsedMs = static_cast<DWORD>(GetTickCount64() - startTick);
  GetExitCodeProcess(process.hProcess, &record.exitCode);
  // Catches entries created after the last pass had listed the folder.
  for (const auto& name : ListFolder(tempRoot))
    if (seenEntries.insert(name).second) record.tempEntriesSeen.push_back(name);
  record.leftovers = ListFolder(tempRoot);
  return record;
}

// Process id, counter and tick count make the name unique, for example "e2e-312-1-90544". The
// atomic counter separates sandboxes made within one tick. The root has to be created first
// because CreateDirectoryW makes only the last level of a path.
Sandbox::Sandbox() {
  static LONG counter = 0;
  wchar_t base[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, base);
  std::wstring root(base);
  if (!root.empty() && root.back() != L'\\') root += L'\\';
  root += L"e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(InterlockedIncrement(&counter)) + L"-" + std::to_wstring(GetTickCount());
  root_ = root;
  work_ = root + L"\\work";
  temp_ = root + L"\\tmp";
  CreateDirectoryW(root_.c_str(), nullptr);
  CreateDirectoryW(work_.c_str(), nullptr);
  CreateDirectoryW(temp_.c_str(), nullptr);
}

Sandbox::~Sandbox() { RemoveTree(root_); }

std::wstring Sandbox::WriteInstaller(const std::wstring& name, const InstallerLayout& layout) {
  // A colon as second character marks a full path: "C:\x\inst.exe" is used as it is, "inst.exe"
  // goes below work_.
  std::wstring path = (name.size() > 1 && name[1] == L':') ? name : work_ + L"\\" + name;
  std::string bytes = layout.Compose();
  if (bytes.empty() || !WriteFileBytes(path, bytes)) return std::wstring();
  return path;
}

// Works on a copy, so the caller's scenario can be reused in another sandbox without carrying this
// one's folder along.
RunRecord Sandbox::Run(const std::wstring& exePath, const Scenario& scenario) const {
  Scenario withFolder = scenario;
  if (withFolder.currentFolder.empty()) withFolder.currentFolder = work_;
  return RunInstaller(exePath, temp_, withFolder);
}

// A line "BEGIN" opens a report and the key=value lines after it fill that report. Lines before
// the first BEGIN, lines without '=' and unknown keys are skipped. An empty file gives true with
// no reports.
bool ReadProbeReports(const std::wstring& path, std::vector<ProbeReport>* reports) {
  reports->clear();
  std::string bytes;
  if (!ReadFileBytes(path, &bytes)) return false;
  std::wstring text = FromUtf8(bytes);
  ProbeReport* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    // The last line may lack its line feed; it then runs to the end of the text.
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (line == L"BEGIN") {
      reports->emplace_back();
      // Must be taken anew after each emplace_back, since the vector may have moved its elements.
      current = &reports->back();
      continue;
    }
    if (!current) continue;
    // Splits at the first '=' only, so "cmdline=a.exe /x=1" keeps the value "a.exe /x=1" whole.
    size_t eq = line.find(L'=');
    if (eq == std::wstring::npos) continue;
    std::wstring key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == L"cmdline") current->commandLine = value;
    else if (key == L"cwd") current->currentFolder = value;
    else if (key == L"module") current->modulePath = value;
    else if (key == L"tmp") current->tmp = value;
    else if (key == L"file") current->files.push_back(value);
    else if (key == L"window") current->showedWindow = value == L"1";
    else if (key == L"foreground") current->gotForeground = value == L"1";
  }
  return true;
}

}  // namespace e2e
