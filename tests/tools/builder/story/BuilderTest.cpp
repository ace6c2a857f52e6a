// Whole builds: what lands in the installer, that a failing build never leaves
// a file under the output name, and the launch and config checks on the way.
#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/format/ConfigScan.h"
#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/support/Text.h"

namespace {

namespace fs = std::filesystem;
using builder_test::BuilderBuild;
using builder_test::MinimalPe;
using builder_test::ReadFile;
using builder_test::WriteFile;

TEST_F(BuilderBuild, WritesStubBlockAndArchiveInThatOrder) {
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  EXPECT_TRUE(notes.empty()) << notes[0];
  std::string file = ReadFile(options_.out);
  std::string stub = ReadFile(options_.stub);
  std::string block = builder::MakeConfigBlock(ReadFile(options_.config));
  ASSERT_GT(file.size(), stub.size() + block.size());
  EXPECT_EQ(file.substr(0, stub.size()), stub);
  EXPECT_EQ(file.substr(stub.size(), block.size()), block);
  EXPECT_EQ(file.substr(stub.size() + block.size(), 6), builder::kArchiveSignature);
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"});

  // Without a config file there is no block at all: the stub's defaults apply.
  options_.config.clear();
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  file = ReadFile(options_.out);
  EXPECT_EQ(file.substr(stub.size(), 6), builder::kArchiveSignature);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("Install Korvane Render Node v19.0.msi"), std::string::npos) << notes[0];
}

TEST_F(BuilderBuild, AFailedBuildLeavesNothingUnderTheOutputName) {
  struct Case {
    const char* name;
    std::function<void(builder::BuildOptions&)> change;
    const char* errorHas;
  };
  const fs::path dir = scratch_.Path();
  const Case cases[] = {
      {"config fault", [&](builder::BuildOptions& o) { WriteFile(o.config, "Title=\"a\"\nBeginPrompt=\"b\n"); },
       "setup.txt:2: the value of \"BeginPrompt\" has no closing double quote"},
      {"payload missing", [&](builder::BuildOptions& o) { o.payload = dir / "nowhere"; }, "does not exist"},
      {"stub holding the marker",
       [&](builder::BuildOptions& o) { WriteFile(o.stub, builder_test::FakeStub() + builder::kConfigStartMarker); },
       "config start marker"},
      {"stub missing", [&](builder::BuildOptions& o) { o.stub = dir / "nostub.exe"; }, "cannot read"},
      {"any other program as the stub", [&](builder::BuildOptions& o) { WriteFile(o.stub, MinimalPe(8192)); },
       "stub.exe: not the installer stub: missing dialog 97 (the progress dialog), strings 7, 8, 3003 and 3300 "
       "of the string table and the version block"},
      // Fails only after the whole installer has been written.
      {"signing fails", [&](builder::BuildOptions& o) {
         WriteFile(dir / "cert.pem", "not a certificate");
         WriteFile(dir / "key.pem", "not a key");
         o.signing.cert = dir / "cert.pem";
         o.signing.key = dir / "key.pem";
       },
#ifdef _WIN32
       "signtool was not found on PATH"},  // and that is known before compressing
#else
       "osslsigncode (/usr/bin/osslsigncode) failed with exit code"},
#endif
      {"output inside the payload", [&](builder::BuildOptions& o) { o.out = o.payload / "installer.exe"; },
       "inside the payload"},
      {"level 10", [&](builder::BuildOptions& o) { o.compression.level = 10; }, "compression level must be 0 to 9"},
      {"block of 1000 bytes", [&](builder::BuildOptions& o) { o.compression.blockSize = 1000; },
       "block size must be at least 64 KiB"},
  };
  for (const Case& c : cases) {
    WriteFile(options_.out, "previous installer");
    builder::BuildOptions options = options_;
    c.change(options);
    std::string error;
    std::vector<std::string> notes;
    EXPECT_FALSE(builder_test::BuildInstaller(options, &error, &notes)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(ReadFile(options_.out), "previous installer") << c.name;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"}) << c.name;
    EXPECT_FALSE(fs::exists(options_.payload / "installer.exe")) << c.name;
    SetUp();
  }
}

// What the stub would only find at install time is refused at build time;
// what merely looks wrong is a warning, and an error with --strict.
TEST_F(BuilderBuild, RefusesLaunchesThatCannotWorkAndStrictRefusesDoubts) {
  struct Case {
    const char* name;
    std::string config;
    const char* messageHas;  // null: clean
    bool errorAlways;        // refused even without --strict
  };
  const Case cases[] = {
      {"README example without Directory", "RunProgram=\"%%T\\\\setup.exe /quiet\"\n",
       "add Directory=\"\" to the config text (the command line then stands as written), or write "
       "RunProgram=\"setup.exe /quiet\"", true},
      {"quoted %%T without Directory", "RunProgram=\"\\\"%%T\\\\setup.exe\\\" /quiet\"\n", "starts with %%T", true},
      {"absolute path without Directory", "RunProgram=\"C:\\\\Tools\\\\setup.exe\"\n", "starts with an absolute path",
       true},
      {"rooted path with Directory .\\", "Directory=\".\\\\\"\nRunProgram=\"\\\\setup.exe\"\n", "absolute path", true},
      {"ExitCodeFrom other than package", "ExecuteFile=\"readme.txt\"\nExitCodeFrom=\"yes\"\n",
       "ExitCodeFrom=\"yes\" is not understood", true},
      {"%%T with an empty Directory", "Directory=\"\"\nRunProgram=\"%%T\\\\readme.txt /quiet\"\n", nullptr, false},
      {"Directory as a command prefix", "Directory=\"cmd /c \"\nRunProgram=\"%%T\\\\setup.bat\"\n", nullptr, false},
      {"program in a subfolder, .exe implied", "RunProgram=\"bin\\\\NODE /quiet\"\n", nullptr, false},
      {"ExitCodeFrom package", "ExecuteFile=\"readme.txt\"\nExitCodeFrom=\"package\"\n", nullptr, false},
      {"Progress in capitals", "ExecuteFile=\"readme.txt\"\nProgress=\"NO\"\n", nullptr, false},
      {"unknown key", "ExecuteFile=\"readme.txt\"\nExtra=\"1\"\n", "unknown key \"Extra\"", false},
      {"Progress neither yes nor no", "ExecuteFile=\"readme.txt\"\nProgress=\"off\"\n", "Progress=\"off\"", false},
      {"RunProgram not in the payload", "RunProgram=\"missing.exe\"\n", "\"missing.exe\", which is not in the payload",
       false},
      {"ExecuteFile not in the payload", "ExecuteFile=\"bin\\\\gone.msi\"\n", "is not in the payload", false},
      {"no launch keys and no setup.exe", "Title=\"x\"\n", "runs \"setup.exe\"", false},
      // ".\" and the value: 32,766 characters is the longest command line Windows starts.
      {"command line of 32,766 characters", "RunProgram=\"bin\\\\node.exe " + std::string(32751, 'x') + "\"\n",
       nullptr, false},
      {"command line of 32,767 characters", "RunProgram=\"bin\\\\node.exe " + std::string(32752, 'x') + "\"\n",
       "a command line of at least 32767 characters, longer than the 32766 Windows can start", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(options_.config, c.config);
    for (bool strict : {false, true}) {
      builder::BuildOptions options = options_;
      options.strict = strict;
      std::string error;
      std::vector<std::string> notes;
      bool ok = builder_test::BuildInstaller(options, &error, &notes);
      std::string said = ok ? (notes.empty() ? std::string() : notes[0]) : error;
      if (!c.messageHas) {
        EXPECT_TRUE(ok) << error;
        EXPECT_TRUE(notes.empty()) << notes[0];
        continue;
      }
      EXPECT_EQ(ok, !(c.errorAlways || strict)) << "strict " << strict << ": " << said;
      EXPECT_NE(said.find(c.messageHas), std::string::npos) << said;
    }
  }
}

TEST_F(BuilderBuild, ConfigEncodingAndEmptyPayload) {
  std::string error;
  std::vector<std::string> notes;
  // A leading UTF-8 byte-order mark is removed, so the stub finds the first key.
  WriteFile(options_.config, "\xEF\xBB\xBFRunProgram=\"readme.txt\"\n");
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("removed the UTF-8 byte-order mark"), std::string::npos) << notes[0];
  std::string file = ReadFile(options_.out);
  EXPECT_NE(file.find(std::string(builder::kConfigStartMarker) + "RunProgram="), std::string::npos);
  std::string listing = List(options_.out, &error);
  EXPECT_NE(listing.find("runs the command line: .\\readme.txt"), std::string::npos) << listing;

  struct Case {
    const char* name;
    std::string text;
    const char* errorHas;
  };
  const Case cases[] = {
      {"UTF-16 LE with mark", std::string("\xFF\xFET\0i\0", 6), "is UTF-16 (little-endian, with a byte-order mark)"},
      {"UTF-16 BE with mark", std::string("\xFE\xFF\0T\0i", 6), "is UTF-16 (big-endian, with a byte-order mark)"},
      {"UTF-16 LE without mark", std::string("T\0i\0", 4), "is UTF-16 (little-endian)"},
  };
  for (const Case& c : cases) {
    WriteFile(options_.config, c.text);
    EXPECT_FALSE(builder_test::BuildInstaller(options_, &error, &notes)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
  }

  options_.config.clear();
  fs::remove_all(options_.payload);
  fs::create_directories(options_.payload / "only/folders");
  EXPECT_FALSE(builder_test::BuildInstaller(options_, &error, &notes));
  EXPECT_NE(error.find("holds no files"), std::string::npos) << error;
}

// The config text's room is the stub's scan less the stub itself, and the
// refusal names that room, for a file read whole and for one cut off.
TEST_F(BuilderBuild, TheConfigTextMayFillTheScanBehindTheStub) {
  const uint64_t stubSize = fs::file_size(options_.stub);
  const uint64_t room = builder::ConfigTextLimit(stubSize);
  ASSERT_GT(room, 1000u);
  auto textOf = [](uint64_t size) { return "ExecuteFile=\"readme.txt\"\n;" + std::string(size - 27, 'x') + "\n"; };
  ASSERT_EQ(textOf(room).size(), room);
  const std::string says = "behind this stub of " + std::to_string(stubSize) + " bytes the config text may be at most " +
                           std::to_string(room) + " bytes";
  struct Case {
    uint64_t size;
    const char* bom;
    bool ok;
  };
  const Case cases[] = {
      {room, "", true}, {room, "\xEF\xBB\xBF", true}, {room + 1, "", false}, {room + 4, "", false},
      {builder::kConfigScanLimit + 10, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (*c.bom ? " with a byte-order mark" : ""));
    WriteFile(options_.config, c.bom + textOf(c.size));
    std::string error;
    std::vector<std::string> notes;
    EXPECT_EQ(builder_test::BuildInstaller(options_, &error, &notes), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(says), std::string::npos) << error;
    }
  }
  // check has no stub: the room is the scan less the stub's size.
  builder::Diagnostics d;
  EXPECT_FALSE(builder::CheckBuildInputs(options_, &d));
  EXPECT_NE(d.FirstError().find("may be at most " + std::to_string(builder::ConfigTextLimit(0)) +
                                " bytes less the stub's size"),
            std::string::npos)
      << d.FirstError();
}

// Started with one processor allowed (taskset, a container's cpuset, a
// job's affinity), the build compresses on one thread by default, and its
// report says what it saw.
TEST_F(BuilderBuild, DefaultThreadsFollowTheAffinityMask) {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)));
  struct Restore {
    DWORD_PTR mask;
    ~Restore() { SetProcessAffinityMask(GetCurrentProcess(), mask); }
  } restore{process};
#else
  // The calling thread's mask, which the build's threads inherit.
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct Restore {
    cpu_set_t mask;
    ~Restore() { sched_setaffinity(0, sizeof mask, &mask); }
  } restore{all};
#endif
  builder::BuildOptions options = options_;
  options.report = scratch_ / "out/report.json";
  std::string error;
  std::vector<std::string> notes;
  builder::BuildReport report;
  ASSERT_TRUE(builder_test::BuildInstaller(options, &error, &notes, &report)) << error;
  EXPECT_EQ(report.threads, 1u);
  EXPECT_EQ(report.limits.processors, 1u);
  std::string json = ReadFile(options.report);
  EXPECT_NE(json.find("\"limits\": {\"processors\": 1, \"processorsFrom\": \"affinity mask\", \"memory\": "),
            std::string::npos) << json;
}

#ifdef _WIN32
// A job's memory limit (a Windows container, a CI agent's job) is what the
// builder may use, not the machine's memory.
TEST_F(BuilderBuild, AJobsMemoryLimitIsWhatTheBuildMayUse) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  limits.ProcessMemoryLimit = SIZE_T(768) << 20;
  ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION told = {};
  if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &told, sizeof told, nullptr) ||
      told.ProcessMemoryLimit != limits.ProcessMemoryLimit) {
    CloseHandle(job);
    GTEST_SKIP() << "this system does not report a job's memory limit (Wine keeps none)";
  }
  fs::path report = scratch_ / "out/report.json";
  std::string output;
  int code = builder_test::RunBuilder({"build", "--stub", options_.stub.string(), "--payload", options_.payload.string(),
                                       "--out", options_.out.string(), "--report", report.string()},
                                      &output, scratch_ / "output.txt", job);
  CloseHandle(job);
  ASSERT_EQ(code, 0) << output;
  std::string json = ReadFile(report);
  EXPECT_NE(json.find("\"memory\": 805306368, \"memoryFrom\": \"job process memory limit\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"memoryBudget\": 201326592,"), std::string::npos) << json;
}
#endif

#ifndef _WIN32
// Two checkouts of one tree, made at different times, give the same installer

// The config's variables and the payload choice reach the installer itself.
TEST_F(BuilderBuild, DefinesAndExcludesShapeTheInstaller) {
  WriteFile(options_.config, "Title=\"${PRODUCT} setup\"\nExecuteFile=\"readme.txt\"\n");
  builder::BuildOptions options = options_;
  options.defines = {{"PRODUCT", "Korvane Render Node"}};
  options.choice.exclude = {"*.dat", "cache/"};
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options, &error, &notes)) << error;
  std::string listing = List(options.out, &error);
  EXPECT_NE(listing.find("Korvane Render Node setup"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("${PRODUCT}"), std::string::npos) << listing;
  EXPECT_NE(listing.find("bin/node.exe"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("empty.dat"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("cache"), std::string::npos) << listing;
}
// once the times are clamped; times before the clamp stay as they are.
TEST_F(BuilderBuild, ClampedTimesMakeTheSameBytesFromTwoCheckouts) {
  auto checkout = [&](const fs::path& root, int64_t seconds) {
    WriteFile(root / "readme.txt", "Korvane Render Node\n");
    WriteFile(root / "bin/node.exe", MinimalPe(3000, 0x8664));
    WriteFile(root / "old.txt", "old");
    fs::create_directories(root / "cache/empty");
    auto at = [&](const char* p, int64_t s) {
      struct timespec times[2] = {{s, 0}, {s, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (root / p).c_str(), times, 0), 0) << p;
    };
    for (const char* p : {"readme.txt", "bin/node.exe", "bin", "cache/empty", "cache", ""}) at(p, seconds);
    at("old.txt", 1000000000);  // 2001, before the clamp
  };
  checkout(scratch_ / "one", 1700000000);
  checkout(scratch_ / "two", 1750000000);
  std::string error;
  std::vector<std::string> notes;
  options_.clampTimes = true;
  options_.clampTo = 1600000000ull * 10000000 + 116444736000000000ull;
  options_.payload = scratch_ / "one";
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  std::string first = ReadFile(options_.out);
  options_.payload = scratch_ / "two";
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  EXPECT_TRUE(ReadFile(options_.out) == first);
  std::string listing = List(options_.out, &error);
  EXPECT_NE(listing.find("2020-09-13 12:26:40  readme.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("2001-09-09 01:46:40  old.txt"), std::string::npos) << listing;
  // Without the clamp the two differ: the test sees what it claims to.
  options_.clampTimes = false;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  EXPECT_FALSE(ReadFile(options_.out) == first);
}
#endif

#ifndef _WIN32
// The executable: --mtime wins over SOURCE_DATE_EPOCH, and a bad value is a usage error.
TEST_F(BuilderBuild, MtimeOptionAndSourceDateEpoch) {
  std::vector<std::string> base = {"build", "--stub", options_.stub.string(), "--payload", options_.payload.string(),
                                   "--out", options_.out.string(), "-q"};
  std::string output;
  setenv("SOURCE_DATE_EPOCH", "1600000000", 1);
  ASSERT_EQ(builder_test::RunBuilder(base, &output, scratch_ / "run.txt"), 0) << output;
  std::string error;
  EXPECT_NE(List(options_.out, &error).find("2020-09-13 12:26:40  readme.txt"), std::string::npos);
  std::vector<std::string> withMtime = base;
  withMtime.insert(withMtime.end(), {"--mtime", "1500000000"});
  ASSERT_EQ(builder_test::RunBuilder(withMtime, &output, scratch_ / "run.txt"), 0) << output;
  EXPECT_NE(List(options_.out, &error).find("2017-07-14 02:40:00  readme.txt"), std::string::npos);
  setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
  EXPECT_EQ(builder_test::RunBuilder(base, &output, scratch_ / "run.txt"), 2);
  EXPECT_NE(output.find("SOURCE_DATE_EPOCH"), std::string::npos) << output;
  unsetenv("SOURCE_DATE_EPOCH");
  withMtime.back() = "-5";
  EXPECT_EQ(builder_test::RunBuilder(withMtime, &output, scratch_ / "run.txt"), 2);
}
#endif

#ifndef _WIN32
TEST_F(BuilderBuild, CommandReportsTheConfigLineAndFails) {
  WriteFile(options_.config, "Title=\"a\"\n\nProgress \"no\"\n");
  std::string command = std::string(BUILDER_EXE) + " build --stub " + options_.stub.string() + " --payload " +
                        options_.payload.string() + " --config " + options_.config.string() + " --out " +
                        options_.out.string() + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  int status = pclose(pipe.release());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(output.find("setup.txt:3: expected \"=\" after the key \"Progress\""), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(options_.out));
}
#endif

}  // namespace
