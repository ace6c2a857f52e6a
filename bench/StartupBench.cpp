// Added start-up cost of the stub under Wine: an installer of a tiny payload
// (the e2e probe as app.exe, Progress="no", started as RunProgram, run with -y)
// against starting the same program directly, alternated in one run so that a
// busy machine or a warming Wine session favours neither. Prints the medians
// and their difference. Windows only; run by bench/run-startup-bench.sh.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/Bench.h"

namespace {

DWORD Median(std::vector<DWORD> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int pairs = argc > 1 ? _wtoi(argv[1]) : 20;
  if (pairs < 1) pairs = 20;
  std::string archive;
  if (!e2e::ReadFileBytes(e2e::FixturePath(L"probe-app.7z"), &archive)) {
    std::fprintf(stderr, "no probe-app.7z fixture\n");
    return 1;
  }
  e2e::Sandbox box;
  std::wstring installer = box.WriteInstaller(
      L"setup.exe", e2e::InstallerLayout::WithConfig("Progress=\"no\"\nRunProgram=\"app.exe\"\n", archive));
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
