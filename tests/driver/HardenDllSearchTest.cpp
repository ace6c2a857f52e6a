// DLL hardening against a replaced set of system calls: the version, the presence
// and result of SetDefaultDllDirectories and the system folder are acted out; the
// real calls run once at the end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LaunchTestSupport.h"
#include "driver/DllHardening.h"

namespace {

// What the fake system answers and what it was asked.
struct FakeSystem {
  bool versionCallFails = false;
  DWORD major = 6, minor = 1;
  bool hasSetDefault = true;
  BOOL setDefaultResult = TRUE;
  std::wstring systemFolder = L"C:\\windows\\system32";
  UINT systemFolderReturn = 0;  // 0: the folder's length (or what the real call gives)

  // The record of calls, in order. An empty list means that the call was never made.
  std::vector<DWORD> setDefaultFlags;
  std::vector<std::wstring> loaded;
  std::vector<DWORD> loadFlags;
  DWORD versionSizeSeen = 0;
  UINT folderBufferSizeSeen = 0;
};
// The replaced system calls are plain functions without a context argument, so they reach the
// current test's state through this pointer. It is set only between SetUp and TearDown.
FakeSystem* fake = nullptr;

BOOL WINAPI FakeGetVersionEx(OSVERSIONINFOW* info) {
  // Noted before the failure check, so the size is seen even when the call is told to fail. A
  // failing call leaves the version fields untouched.
  fake->versionSizeSeen = info->dwOSVersionInfoSize;
  if (fake->versionCallFails)
    return FALSE;
  info->dwMajorVersion = fake->major;
  info->dwMinorVersion = fake->minor;
  return TRUE;
}
BOOL WINAPI FakeSetDefaultDllDirectories(DWORD flags) {
  fake->setDefaultFlags.push_back(flags);
  return fake->setDefaultResult;
}
FARPROC FakeFindSetDefault() {
  // Null stands for a system that lacks the function. The cast goes through void* because the two
  // function types differ.
  return fake->hasSetDefault ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(FakeSetDefaultDllDirectories))
                             : nullptr;
}
// Behaves like GetSystemDirectoryW: copies when the folder and its terminator
// fit, else returns the size needed including the terminator.
UINT WINAPI FakeGetSystemDirectory(LPWSTR buffer, UINT size) {
  fake->folderBufferSizeSeen = size;
  if (fake->systemFolderReturn)
    return fake->systemFolderReturn;
  const UINT length = static_cast<UINT>(fake->systemFolder.size());
  // With a buffer of 262, a folder of 261 characters still fits and is copied; one of 303 returns
  // 304 and copies nothing.
  if (length + 1 > size)
    return length + 1;
  wcscpy(buffer, fake->systemFolder.c_str());
  return length;
}
HMODULE WINAPI FakeLoadLibraryEx(LPCWSTR path, HANDLE, DWORD flags) {
  fake->loaded.push_back(path);
  fake->loadFlags.push_back(flags);
  return nullptr;  // every load fails: the rest are still attempted
}

// In the order in which the preloading must ask for them, since the tests compare whole lists.
const char* const kNames[] = {"UXTHEME", "USERENV", "SETUPAPI", "APPHELP", "PROPSYS",
                              "DWMAPI",  "CRYPTBASE", "OLEACC", "CLBCATQ", "VERSION"};

// Swaps in the fake calls for each test and puts the former set back afterwards. Tests change
// system_ first and then call HardenDllSearch, which reads its answers from there.
class HardenDllSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &system_;
    DllSearchApi api;
    api.getVersionEx = FakeGetVersionEx;
    api.findSetDefaultDllDirectories = FakeFindSetDefault;
    api.getSystemDirectory = FakeGetSystemDirectory;
    api.loadLibraryEx = FakeLoadLibraryEx;
    // The replacement returns the set that was active before, which TearDown needs to restore it.
    previous_ = ReplaceDllSearchApiForTest(api);
  }
  void TearDown() override {
    ReplaceDllSearchApiForTest(previous_);
    fake = nullptr;
  }
  std::vector<std::wstring> ExpectedPreload(const std::wstring& folderWithSlash) {
    std::vector<std::wstring> paths;
    for (const char* name : kNames)
      paths.push_back(folderWithSlash + std::wstring(name, name + strlen(name)) + L".dll");
    return paths;
  }

  FakeSystem system_;
  DllSearchApi previous_;
};

TEST_F(HardenDllSearchTest, RestrictsDefaultSearchOutsideVersion60) {
  for (DWORD minor : {1u, 2u}) {
    // Assigning a fresh value clears answers and records in place, so the fake pointer stays valid
    // and calls from the previous round are not counted again.
    system_ = FakeSystem();
    system_.minor = minor;
    HardenDllSearch();
    // The size of OSVERSIONINFOW: five 4-byte fields and 128 two-byte characters, 20 + 256.
    EXPECT_EQ(system_.versionSizeSeen, 276u);
    ASSERT_EQ(system_.setDefaultFlags.size(), 1u);
    EXPECT_EQ(system_.setDefaultFlags[0], 0xC00u);
    EXPECT_TRUE(system_.loaded.empty());
  }
  system_ = FakeSystem();
  // Version 10.0 shares the minor number 0 with 6.0, which shows that the exception depends on
  // both numbers.
  system_.major = 10;
  system_.minor = 0;
  HardenDllSearch();
  EXPECT_EQ(system_.setDefaultFlags.size(), 1u);
  EXPECT_TRUE(system_.loaded.empty());
}

TEST_F(HardenDllSearchTest, PreloadsInOrderWhereTheRestrictionIsUnavailable) {
  const struct {
    const char* name;
    bool versionFails;
    DWORD major, minor;
    bool hasSetDefault;
    BOOL setDefaultResult;
    // Tells a restriction that was never tried (0) from one that was tried and failed (1); both
    // end in preloading.
    size_t setDefaultCalls;
  } cases[] = {
      {"version 6.0 never calls SetDefaultDllDirectories", false, 6, 0, true, TRUE, 0},
      {"6.1 without SetDefaultDllDirectories", false, 6, 1, false, TRUE, 0},
      {"SetDefaultDllDirectories fails", false, 6, 1, true, FALSE, 1},
      {"version unknown, function missing", true, 0, 0, false, TRUE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system_ = FakeSystem();
    system_.versionCallFails = c.versionFails;
    system_.major = c.major;
    system_.minor = c.minor;
    system_.hasSetDefault = c.hasSetDefault;
    system_.setDefaultResult = c.setDefaultResult;
    HardenDllSearch();
    EXPECT_EQ(system_.setDefaultFlags.size(), c.setDefaultCalls);
    // The fake folder has no trailing backslash, so this also checks that one is added.
    EXPECT_EQ(system_.loaded, ExpectedPreload(L"C:\\windows\\system32\\"));
    EXPECT_EQ(system_.loadFlags, std::vector<DWORD>(10, 0x8));
  }
}

// The fake gives no version here, yet the outcome is that of a version other than 6.0: one
// restriction call and no preloading.
TEST_F(HardenDllSearchTest, VersionFailureStillTriesTheRestrictionFirst) {
  system_.versionCallFails = true;
  HardenDllSearch();
  EXPECT_EQ(system_.setDefaultFlags.size(), 1u);
  EXPECT_TRUE(system_.loaded.empty());
}

TEST_F(HardenDllSearchTest, SystemFolderLengthLimits) {
  system_.minor = 0;
  // 260 characters is accepted; its paths use the whole buffer.
  const std::wstring folder260 = L"C:\\" + std::wstring(257, L'd');
  system_.systemFolder = folder260;
  HardenDllSearch();
  EXPECT_EQ(system_.folderBufferSizeSeen, 262u);
  EXPECT_EQ(system_.loaded, ExpectedPreload(folder260 + L"\\"));
  // CRYPTBASE is the longest of the names, so this is the longest path: 260 + 1 + 13 = 274
  // characters before the terminator.
  EXPECT_EQ(system_.loaded[6], folder260 + L"\\CRYPTBASE.dll");

  // 261 characters is refused; so is a longer one and a failed call.
  const std::wstring tooLong[] = {L"C:\\" + std::wstring(258, L'd'), L"C:\\" + std::wstring(300, L'd')};
  // The fake copies the 261-character folder successfully, so its refusal has to come from
  // HardenDllSearch itself. For 303 characters the returned length exceeds the buffer.
  for (const std::wstring& folder : tooLong) {
    system_ = FakeSystem();
    system_.minor = 0;
    system_.systemFolder = folder;
    HardenDllSearch();
    EXPECT_TRUE(system_.loaded.empty()) << folder.size();
  }
  system_ = FakeSystem();
  system_.minor = 0;
  // An empty folder makes the fake return 0, which is how GetSystemDirectoryW reports failure.
  system_.systemFolder = L"";
  HardenDllSearch();
  EXPECT_TRUE(system_.loaded.empty());
}

TEST_F(HardenDllSearchTest, FolderEndingInBackslashGetsNoSecondOne) {
  system_.minor = 0;
  system_.systemFolder = L"C:\\sys\\";
  HardenDllSearch();
  EXPECT_EQ(system_.loaded, ExpectedPreload(L"C:\\sys\\"));
}

}  // namespace

// The real calls under Wine, in a helper program that reports which DLLs it has
// and whether a DLL beside it still loads by plain name. Wine reports version 6.1,
// or 6.0 for one program name listed under AppDefaults with Version "vista".
namespace {

using namespace launchtest;

// Runs the sandbox's copy of the helper in the given mode and returns its report as a map from
// name to value. The report file is named after the mode, so a harden run does not overwrite the
// noharden one.
std::map<std::wstring, std::wstring> RunHardeningHelper(const Sandbox& sandbox, const std::wstring& exeName,
                                                        const wchar_t* mode) {
  const std::wstring report = sandbox.File(std::wstring(mode) + L".txt");
  HANDLE process = StartProcess(L"\"" + sandbox.File(exeName) + L"\" " + mode + L" \"" + report + L"\"",
                                sandbox.Path());
  // ASSERT_NE cannot be used in a function that returns a value, so a failed start is recorded
  // here and skipped below.
  EXPECT_NE(process, nullptr);
  if (process) {
    // The report is read only after the helper has ended, when it is complete.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  std::map<std::wstring, std::wstring> facts;
  std::wstring text = ReadReport(report);
  // Takes one line per line feed, so text after the last one is ignored: probe=1 and a line feed
  // give the entry probe with the value 1.
  for (size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    const std::wstring line = text.substr(start, end - start);
    const size_t equals = line.find(L'=');
    facts[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return facts;
}

// Registers a per-program Windows version for the scope.
class WineVersionScope {
 public:
  // The entry has to exist before the helper starts and to last until its final run, so the object
  // must be declared ahead of the runs.
  WineVersionScope(const std::wstring& exeName, const wchar_t* version)
      : key_(L"Software\\Wine\\AppDefaults\\" + exeName) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      // The size is in bytes and includes the terminator: for vista, 6 * 2 = 12.
      RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                     static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  ~WineVersionScope() { RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str()); }

 private:
  std::wstring key_;
};

TEST(HardenDllSearchSystemTest, ProgramFolderIsNoLongerSearched) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.CopyIn(HelperPath(), L"harden61.exe"));
  ASSERT_TRUE(sandbox.CopyIn(ProbeDllPath(), L"driver_test_probe.dll"));
  // The control run: the probe DLL does load from the program folder without hardening, so the 0
  // below is the effect of hardening and not of a DLL that cannot load.
  EXPECT_EQ(RunHardeningHelper(sandbox, L"harden61.exe", L"noharden")[L"probe"], L"1");
  EXPECT_EQ(RunHardeningHelper(sandbox, L"harden61.exe", L"harden")[L"probe"], L"0");
}

TEST(HardenDllSearchSystemTest, Version60PreloadsTheSystemDlls) {
  Sandbox sandbox;
  // The process id keeps test programs running at the same time from sharing, and deleting, one
  // registry key.
  const std::wstring exe = L"harden60_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  ASSERT_TRUE(sandbox.CopyIn(HelperPath(), exe));
  ASSERT_TRUE(sandbox.CopyIn(ProbeDllPath(), L"driver_test_probe.dll"));
  WineVersionScope vista(exe, L"vista");

  wchar_t system[MAX_PATH + 1] = {};
  GetSystemDirectoryW(system, MAX_PATH + 1);
  // Shows which DLLs the helper has without hardening, so that those are not credited to the
  // preloading.
  const auto before = RunHardeningHelper(sandbox, exe, L"noharden");
  const auto after = RunHardeningHelper(sandbox, exe, L"harden");
  // SetDefaultDllDirectories is left alone on 6.0: the program folder still counts.
  EXPECT_EQ(after.at(L"probe"), L"1");
  int newlyLoaded = 0;
  for (const char* name : kNames) {
    const std::wstring wide(name, name + strlen(name));
    const bool present = GetFileAttributesW((std::wstring(system) + L"\\" + wide + L".dll").c_str()) !=
                         INVALID_FILE_ATTRIBUTES;
    SCOPED_TRACE(wide);
    // A DLL that this system folder does not contain cannot be preloaded, so it is not demanded.
    if (present) {
      EXPECT_EQ(after.at(wide), L"1");
    }
    if (present && before.at(wide) == L"0")
      newlyLoaded++;
  }
  // Without this the test would also pass if the helper had every DLL from the start.
  EXPECT_GT(newlyLoaded, 0);
}

}  // namespace
