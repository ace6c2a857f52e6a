#pragma once
// End-to-end bench: builds an installer file from its pieces (stub, optional
// config block, archive bytes), runs it under Wine in a private sandbox and
// watches its windows from this (second) process. Every message box and dialog
// of the installer's process is recorded (class, caption, text, buttons; for a
// dialog with a progress bar also the bar's range and position and every caption
// change) and answered as the scenario says. A run that does not end within its
// time limit is killed and reported as timed out, so a hanging installer fails
// a test instead of hanging it.
//
// Typical use:
//   e2e::Sandbox box;                                   // fresh TMP and work folder
//   std::wstring exe = box.WriteInstaller(L"inst.exe",
//       e2e::InstallerLayout::WithConfig("BeginPrompt=\"Go?\"\n", archiveBytes));
//   e2e::Scenario sc;
//   sc.answers.push_back(e2e::Answer::Click(e2e::kNo).WhenText(L"Go?"));
//   e2e::RunRecord r = box.Run(exe, sc);
//   EXPECT_EQ(r.exitCode, 0u); EXPECT_TRUE(r.Leftovers().empty());
//
// Windows only; tests and the bench use the standard library freely.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// Control ids of the buttons a message box or the progress dialog carries.
enum ButtonId : int { kOk = IDOK, kCancel = IDCANCEL, kYes = IDYES, kNo = IDNO };

// The texts the installer looks for, assembled at run time so that this test
// binary does not carry them as one stored sequence.
std::string ConfigStartMarker();    // ";!@Install@!UTF-8!"
std::string ConfigEndMarker();      // ";!@InstallEnd@!"
std::string SevenZipSignature();    // 37 7A BC AF 27 1C

// Path of the built installer stub (the build passes it in), and of the bench's
// own helper programs: the probe (a package that records what it saw) and the
// stand-in stub the bench tests itself with.
std::wstring StubPath();
std::wstring ProbePath();
std::wstring FakeStubPath();
// Folder in the build tree with archives made at build time (see CMakeLists.txt).
std::wstring FixturePath(const std::wstring& name);

// Whole-file helpers.
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// An installer file: the stub's bytes, then (optionally) the config block, then
// whatever else the test wants in between, then the archive bytes. Each piece is
// appended exactly as given.
struct InstallerLayout {
  std::wstring stubPath;        // empty: StubPath()
  bool hasConfig = false;
  std::string configText;       // UTF-8, between the two markers
  std::string beforeConfig;     // raw bytes between stub and config block (padding)
  std::string archive;          // raw bytes after the config block

  static InstallerLayout Plain(const std::string& archive);
  static InstallerLayout WithConfig(const std::string& configText, const std::string& archive);
  std::string Compose() const;  // the file's bytes; empty when the stub cannot be read
};

// How the bench answers one kind of window. A window matches when every filter
// that is set holds (substring match on caption and on the message text). The
// answer is given only on the n-th matching appearance (`occurrence`, counted
// from 1; 0 means every appearance), `delayMs` after the window was shown.
struct Answer {
  int button = kOk;             // control id clicked with BM_CLICK
  std::wstring captionHas;
  std::wstring textHas;
  bool progressDialogOnly = false;  // match only the dialog with a progress bar
  int occurrence = 0;
  DWORD delayMs = 0;

  static Answer Click(int button) { Answer a; a.button = button; return a; }
  Answer& WhenCaption(const std::wstring& s) { captionHas = s; return *this; }
  Answer& WhenText(const std::wstring& s) { textHas = s; return *this; }
  Answer& OnProgressDialog() { progressDialogOnly = true; return *this; }
  Answer& OnAppearance(int n) { occurrence = n; return *this; }
  Answer& After(DWORD ms) { delayMs = ms; return *this; }
};

struct Scenario {
  std::wstring arguments;               // appended after the quoted program path
  std::vector<Answer> answers;          // first matching answer wins
  // A message box that no answer matches is clicked (OK, else No, else Cancel)
  // after this delay, so an unexpected box shows up in the record instead of
  // hanging the run. The progress dialog is never answered this way.
  bool dismissUnmatchedBoxes = true;
  DWORD dismissDelayMs = 300;
  DWORD timeoutMs = 60000;             // a fresh Wine session may take 25 s to show a first window
  DWORD pollMs = 15;
  std::vector<std::pair<std::wstring, std::wstring>> environment;  // extra variables
  std::wstring currentFolder;           // empty: the sandbox's work folder
  // Start the installer without this test's console, as the desktop starts it:
  // a console package then gets a console (and console host) of its own.
  bool withoutConsole = false;
};

struct ProgressReading {
  DWORD atMs = 0;                       // since the process started
  std::wstring caption;
  int low = 0, high = 0, position = 0;
};

struct ButtonInfo {
  int id = 0;
  std::wstring text;
  bool enabled = true;
};

struct WindowRecord {
  uintptr_t handle = 0;
  std::wstring className;
  std::wstring caption;                 // the first caption read
  std::wstring text;                    // message box text (static 0xFFFF)
  std::vector<ButtonInfo> buttons;
  bool hasProgressBar = false;
  // While the window is visible: every distinct caption, in order, and every
  // change of caption, bar range or bar position.
  std::vector<std::wstring> captions;
  std::vector<ProgressReading> progress;
  int clicked = 0;                      // the button the bench clicked, 0 when none
  DWORD firstSeenMs = 0, lastSeenMs = 0;
  bool everVisible = false;             // dialogs are recorded from creation on
  int unansweredReads = 0;              // WM_GETTEXT timed out (thread busy or hung)

  // A message box always carries a button when it is shown; a dialog caught while
  // it is being torn down (children already gone) is not one.
  bool IsMessageBox() const { return className == L"#32770" && !hasProgressBar && !buttons.empty(); }
  bool IsProgressDialog() const { return hasProgressBar; }
  bool HasButton(int id) const;
  std::wstring Describe() const;        // one line for failure messages
};

struct RunRecord {
  bool started = false;
  DWORD startError = 0;
  bool timedOut = false;
  DWORD exitCode = 0xFFFFFFFF;
  DWORD elapsedMs = 0;
  std::vector<WindowRecord> windows;    // in order of first appearance: every visible
                                        // window and every dialog (#32770), shown or not
  std::wstring tempRoot;                // the TMP/TEMP the installer got
  std::vector<std::wstring> tempEntriesSeen;  // names seen in tempRoot during the run
  std::vector<std::wstring> leftovers;  // names in tempRoot after the run

  // The message boxes the user got to see (dialogs without a progress bar that
  // were visible at some point), in order.
  std::vector<const WindowRecord*> MessageBoxes() const;
  const WindowRecord* ProgressDialog() const;  // the first one, or null
  // The 7zS + 8 hex digits folders that appeared in tempRoot during the run.
  std::vector<std::wstring> TempFoldersSeen() const;
  std::wstring Describe() const;        // exit code, time-out and every window
};

// True for "7zS" followed by exactly eight hexadecimal digits (upper case).
bool IsStubTempFolderName(const std::wstring& name);

// Starts `exePath` with `scenario.arguments`, TMP and TEMP set to `tempRoot`
// (created if missing), watches and answers its windows and waits for it to end
// or time out (then it and every process it started are killed).
RunRecord RunInstaller(const std::wstring& exePath, const std::wstring& tempRoot,
                       const Scenario& scenario);

// A private folder for one test: work/ for installer files and packages' output,
// tmp/ as the installer's TMP. Removed with everything in it when destroyed.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::wstring& Root() const { return root_; }
  const std::wstring& Work() const { return work_; }
  const std::wstring& Temp() const { return temp_; }

  // Writes the composed installer into work/ (or to `name` when it is a full path)
  // and returns its full path; empty on failure.
  std::wstring WriteInstaller(const std::wstring& name, const InstallerLayout& layout);
  RunRecord Run(const std::wstring& exePath, const Scenario& scenario) const;

 private:
  std::wstring root_, work_, temp_;
};

// The probe (ProbePath()) is a package that records what it saw. Put it into an
// archive as "setup.exe" (or any name) and set E2E_PROBE_OUT in the scenario's
// environment to a file path: each start appends one report to that file.
// E2E_PROBE_WINDOW_MS=n makes it show a top-level window after n ms and report
// whether that window got the foreground; E2E_PROBE_LINGER_MS=n keeps it alive n
// ms longer (so the installer's wait can be observed); E2E_PROBE_EXIT_CODE=n sets
// its exit code.
struct ProbeReport {
  std::wstring commandLine;             // GetCommandLineW
  std::wstring currentFolder;           // at start
  std::wstring modulePath;              // GetModuleFileNameW
  std::wstring tmp;                     // the TMP variable it got
  std::vector<std::wstring> files;      // entries of its current folder, sorted
  bool showedWindow = false;
  bool gotForeground = false;
};
// Reads every report in the file, in order of the starts; false when the file is
// missing or unreadable.
bool ReadProbeReports(const std::wstring& path, std::vector<ProbeReport>* reports);

// Recursively removes a folder (clearing read-only bits); true when it is gone.
bool RemoveTree(const std::wstring& path);
// Names of the entries of a folder (without "." and "..").
std::vector<std::wstring> ListFolder(const std::wstring& path);

}  // namespace e2e
