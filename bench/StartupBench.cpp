// Added start-up cost of the stub under Wine: an installer of a tiny payload
// (the e2e probe as app.exe, Progress="no", started as RunProgram, run with -y)
// against starting the same program directly, alternated in one run so that a
// busy machine or a warming Wine session favours neither. Prints the medians
// and their difference. Windows only; run by bench/run-startup-bench.sh.
//
//   startup_bench [PAIRS]                  the figure (runs watched like the e2e tests)
//   startup_bench --breakdown ROUNDS DIR   where the time goes: empty programs with
//                                          the stub's imports (built into DIR by the
//                                          script), the probe, and installers cut
//                                          short at successive stages, alternated
//   startup_bench --timeline ROUNDS        the probe and the installer alternated,
//                                          nothing else: for a Wine trace of both
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/e2e/Bench.h"

namespace {

DWORD Median(std::vector<DWORD> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const char kConfigRunProgram[] = "Progress=\"no\"\nRunProgram=\"app.exe\"\n";
// Same installer, but the program to start is not in the archive: the run ends
// after the extraction, at CreateProcess, and still removes its folder.
const char kConfigMissingProgram[] = "Progress=\"no\"\nRunProgram=\"not-in-archive.exe\"\n";

bool ReadProbeArchive(std::string* archive) {
  if (e2e::ReadFileBytes(e2e::FixturePath(L"probe-app.7z"), archive)) return true;
  std::fprintf(stderr, "no probe-app.7z fixture\n");
  return false;
}

// One program to time: its command line and the exit code it must end with.
struct Subject {
  std::string label;
  std::wstring commandLine;
  DWORD expectedExit = 0;
  std::vector<double> ms;
};

// The folder every timed program starts in: the probe lists the whole tree
// below its current folder, so it must be a small one.
std::wstring startFolder;

// Starts the command line and waits for the process to end, without watching
// it: the watched runs of the figure poll windows and folders every
// millisecond, which itself loads Wine's server.
bool TimeOnce(Subject& subject, bool keep) {
  std::vector<wchar_t> command(subject.commandLine.begin(), subject.commandLine.end());
  command.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER frequency, begin, end;
  QueryPerformanceFrequency(&frequency);
  // Under load Wine now and then refuses a process start (error 1359) before
  // the program runs at all; that start is tried once more, untimed.
  for (int attempt = 0;; ++attempt) {
    QueryPerformanceCounter(&begin);
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       startFolder.empty() ? nullptr : startFolder.c_str(), &startup, &process))
      break;
    const DWORD error = GetLastError();
    std::fprintf(stderr, "%s: cannot start (error %lu)%s\n", subject.label.c_str(), error,
                 attempt == 0 ? ", trying once more" : "");
    if (attempt > 0) return false;
    Sleep(200);
  }
  bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  QueryPerformanceCounter(&end);
  DWORD code = 0xFFFFFFFF;
  if (!ended) TerminateProcess(process.hProcess, 0xDEAD);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!ended || code != subject.expectedExit) {
    std::fprintf(stderr, "%s: %s, exit code %lu (expected %lu)\n", subject.label.c_str(),
                 ended ? "ended" : "timed out", code, subject.expectedExit);
    return false;
  }
  if (keep)
    subject.ms.push_back(static_cast<double>(end.QuadPart - begin.QuadPart) * 1000.0 /
                         static_cast<double>(frequency.QuadPart));
  return true;
}

// Every subject once per round, in the same order; the first round is not kept
// (the first start of a program in a session pays for reading it).
bool TimeAlternated(std::vector<Subject>& subjects, int rounds) {
  for (int round = -1; round < rounds; ++round)
    for (Subject& subject : subjects)
      if (!TimeOnce(subject, round >= 0)) return false;
  return true;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

double MedianOf(const Subject& subject) { return Quantile(subject.ms, 0.5); }

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// The children get the sandbox's temporary folder, so the installers' folders
// land there and go with the sandbox, and start in its work folder.
void UseSandboxTemp(const e2e::Sandbox& box) {
  startFolder = box.Work();
  SetEnvironmentVariableW(L"TMP", box.Temp().c_str());
  SetEnvironmentVariableW(L"TEMP", box.Temp().c_str());
}

int Breakdown(int rounds, const std::wstring& dir) {
  std::string archive;
  if (!ReadProbeArchive(&archive)) return 1;
  e2e::Sandbox box;
  const std::wstring noArchive =
      box.WriteInstaller(L"no-archive.exe", e2e::InstallerLayout::WithConfig(kConfigRunProgram, ""));
  const std::wstring noLaunch = box.WriteInstaller(
      L"no-launch.exe", e2e::InstallerLayout::WithConfig(kConfigMissingProgram, archive));
  const std::wstring full =
      box.WriteInstaller(L"full.exe", e2e::InstallerLayout::WithConfig(kConfigRunProgram, archive));
  if (noArchive.empty() || noLaunch.empty() || full.empty()) return 1;
  UseSandboxTemp(box);

  std::vector<Subject> subjects = {
      {"1 empty program: KERNEL32, msvcrt", Quoted(dir + L"\\empty-base.exe"), 0, {}},
      {"2 empty program: + USER32", Quoted(dir + L"\\empty-user32.exe"), 0, {}},
      {"3 empty program: + OLEAUT32 (the stub's import table)", Quoted(dir + L"\\empty-oleaut32.exe"), 0, {}},
      {"4 empty program: + SHELL32 (only the shell way loads it)", Quoted(dir + L"\\empty-shell32.exe"), 0, {}},
      {"5 as 3, + one EnumWindows call", Quoted(dir + L"\\empty-enumwindows.exe"), 0, {}},
      {"6 the probe (the package) directly", Quoted(e2e::ProbePath()), 0, {}},
      {"7 installer -y, config block, no archive", Quoted(noArchive) + L" -y", 1, {}},
      {"8 installer -y, archive extracted, program missing", Quoted(noLaunch) + L" -y", 1, {}},
      {"9 installer -y, the whole run", Quoted(full) + L" -y", 0, {}},
  };
  if (!TimeAlternated(subjects, rounds)) return 1;

  std::printf("start-up breakdown under Wine, %d alternated rounds (ms: median, first and third quartile)\n",
              rounds);
  for (const Subject& s : subjects)
    std::printf("  %-58s %7.1f  [%6.1f %6.1f]\n", s.label.c_str(), MedianOf(s), Quantile(s.ms, 0.25),
                Quantile(s.ms, 0.75));
  auto m = [&](size_t i) { return MedianOf(subjects[i - 1]); };
  std::printf("differences of medians:\n");
  std::printf("  %-60s %7.1f\n", "a Wine process start and exit (1)", m(1));
  std::printf("  %-60s %7.1f\n", "USER32 and what it loads (2 - 1)", m(2) - m(1));
  std::printf("  %-60s %7.1f\n", "OLEAUT32, OLE32, COMBASE, RPCRT4 (3 - 2)", m(3) - m(2));
  std::printf("  %-60s %7.1f\n", "SHELL32, SHLWAPI, SHCORE (4 - 3)", m(4) - m(3));
  std::printf("  %-60s %7.1f\n", "first EnumWindows: display driver, theming (5 - 3)", m(5) - m(3));
  std::printf("  %-60s %7.1f\n", "stub: settings, config, temp folder, archive open (7 - 3)", m(7) - m(3));
  std::printf("  %-60s %7.1f\n", "stub: extraction, failed start, folder removal (8 - 7)", m(8) - m(7));
  std::printf("  %-60s %7.1f\n", "stub: start, hand-off, wait, removal, with the package (9 - 8)",
              m(9) - m(8));
  std::printf("  %-60s %7.1f\n", "  of which beyond the package's own run (9 - 8 - 6)", m(9) - m(8) - m(6));
  std::printf("  %-60s %7.1f\n", "added by the stub (9 - 6)", m(9) - m(6));
  return 0;
}

int Timeline(int rounds) {
  std::string archive;
  if (!ReadProbeArchive(&archive)) return 1;
  e2e::Sandbox box;
  const std::wstring full =
      box.WriteInstaller(L"full.exe", e2e::InstallerLayout::WithConfig(kConfigRunProgram, archive));
  if (full.empty()) return 1;
  UseSandboxTemp(box);
  std::vector<Subject> subjects = {
      {"probe", Quoted(e2e::ProbePath()), 0, {}},
      {"installer", Quoted(full) + L" -y", 0, {}},
  };
  if (!TimeAlternated(subjects, rounds)) return 1;
  std::printf("timeline runs: probe median %.1f ms, installer median %.1f ms (%d rounds, traced)\n",
              MedianOf(subjects[0]), MedianOf(subjects[1]), rounds);
  return 0;
}

int Figure(int pairs) {
  std::string archive;
  if (!ReadProbeArchive(&archive)) return 1;
  e2e::Sandbox box;
  std::wstring installer =
      box.WriteInstaller(L"setup.exe", e2e::InstallerLayout::WithConfig(kConfigRunProgram, archive));
  if (installer.empty()) return 1;
  e2e::Scenario quiet;
  quiet.arguments = L"-y";
  quiet.pollMs = 1;
  e2e::Scenario direct;
  direct.pollMs = 1;
  // One unmeasured run of each: the first start of a program in a session pays for loading it.
  box.Run(installer, quiet);
  box.Run(e2e::ProbePath(), direct);
  std::vector<DWORD> stub, plain;
  for (int i = 0; i < pairs; ++i) {
    e2e::RunRecord a = box.Run(installer, quiet);
    e2e::RunRecord b = box.Run(e2e::ProbePath(), direct);
    if (!a.started || a.timedOut || a.exitCode != 0 || !b.started || b.timedOut) {
      std::fprintf(stderr, "run %d failed: %ls | %ls\n", i, a.Describe().c_str(), b.Describe().c_str());
      return 1;
    }
    stub.push_back(a.elapsedMs);
    plain.push_back(b.elapsedMs);
  }
  DWORD s = Median(stub), p = Median(plain);
  std::printf("start-up under Wine, %d pairs: installer (-y, Progress=no, RunProgram) median %lu ms; "
              "the program directly median %lu ms; added %ld ms (goal at most 50)\n",
              pairs, static_cast<unsigned long>(s), static_cast<unsigned long>(p),
              static_cast<long>(s) - static_cast<long>(p));
  return 0;
}

int Count(const wchar_t* text, int fallback) {
  int n = text ? _wtoi(text) : 0;
  return n > 0 ? n : fallback;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wcscmp(argv[1], L"--breakdown") == 0) {
    if (argc < 4) {
      std::fprintf(stderr, "usage: startup_bench --breakdown ROUNDS DIR\n");
      return 2;
    }
    return Breakdown(Count(argv[2], 20), argv[3]);
  }
  if (argc > 1 && std::wcscmp(argv[1], L"--timeline") == 0)
    return Timeline(Count(argc > 2 ? argv[2] : nullptr, 10));
  return Figure(Count(argc > 1 ? argv[1] : nullptr, 20));
}
