// Whole builds: what lands in the installer, what the listing shows, and that a
// failing build never leaves a file under the output name.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "BuilderTestFiles.h"
#include "tools/builder/Builder.h"
#include "tools/builder/ConfigScan.h"
#include "tools/builder/InstallerLayout.h"
#include "tools/builder/Signing.h"

namespace {

namespace fs = std::filesystem;
using builder_test::MinimalPe;
using builder_test::ReadFile;
using builder_test::WriteFile;

class BuilderBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(scratch_ / "stub.exe", builder_test::FakeStub());
    WriteFile(scratch_ / "payload/readme.txt", "Korvane Render Node\n");
    WriteFile(scratch_ / "payload/bin/node.exe", MinimalPe(3000, 0x8664) + std::string(5000, '\x90'));
    WriteFile(scratch_ / "payload/bin/notes.exe", "not an executable");
    WriteFile(scratch_ / "payload/bin/empty.dat", "");
    fs::create_directories(scratch_ / "payload/cache/empty");
    WriteFile(scratch_ / "setup.txt", "Title=\"Korvane\"\nExecuteFile=\"readme.txt\"\n");
    options_.stub = scratch_ / "stub.exe";
    options_.payload = scratch_ / "payload";
    options_.config = scratch_ / "setup.txt";
    options_.out = scratch_ / "out/installer.exe";
    fs::create_directories(scratch_ / "out");
  }

  // Names in the output folder: a failed build must leave no temporary file either.
  std::vector<std::string> OutputFolder() const { return builder_test::FolderNames(scratch_ / "out"); }

  std::string List(const fs::path& installer, std::string* error) const {
    fs::path listing = scratch_ / "listing.txt";
    FILE* out = fopen(listing.string().c_str(), "wb");
    bool ok = builder::ListInstaller(installer, out, error);
    fclose(out);
    return ok ? ReadFile(listing) : std::string();
  }

  builder_test::ScratchFolder scratch_;
  builder::BuildOptions options_;
};

TEST_F(BuilderBuild, WritesStubBlockAndArchiveInThatOrder) {
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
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
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  file = ReadFile(options_.out);
  EXPECT_EQ(file.substr(stub.size(), 6), builder::kArchiveSignature);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("Install Korvane Render Node v19.0.msi"), std::string::npos) << notes[0];
}

TEST_F(BuilderBuild, ListsTheConfigAndTheItemsAsTheStubWillSeeThem) {
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  std::string listing = List(options_.out, &error);
  ASSERT_FALSE(listing.empty()) << error;
  for (const char* expected : {"config: 2 pairs", "Title=\"Korvane\"", "opens through the shell: \"readme.txt\"",
                               "readme.txt", "bin/node.exe", "bin/notes.exe", "bin/empty.dat", "cache/empty",
                               "archive: at offset"}) {
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << " missing from\n" << listing;
  }
  EXPECT_NE(listing.find("file             20  00000020"), std::string::npos) << listing;
  EXPECT_NE(listing.find("folder            0  00000010"), std::string::npos) << listing;
}

// Blocks of 64 KiB over files of 40 KiB: a second part never fits beside the
// first, the small files fill in where they fit, and the executable goes
// through BCJ in a block of its own. Each block's dictionary is the smallest
// that holds it. The installer's bytes do not depend on the threads.
TEST_F(BuilderBuild, BlocksAreTheSameWhateverTheThreadsAndTheListingShowsThem) {
  std::string text;
  for (int i = 0; text.size() < (40 << 10); ++i) text += "render node " + std::to_string(i * 7919 % 1000) + "\n";
  for (int i = 0; i < 5; ++i) WriteFile(scratch_ / ("payload/data/part" + std::to_string(i) + ".txt"), text + char('a' + i));
  options_.compression.blockSize = 64 << 10;
  std::string first;
  for (unsigned threads : {1u, 2u, 4u}) {
    options_.compression.threads = threads;
    std::string error;
    std::vector<std::string> notes;
    builder::BuildReport report;
    ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes, &report)) << error;
    EXPECT_EQ(report.compressionUnits, 6u);
    std::string file = ReadFile(options_.out);
    if (first.empty()) first = file;
    EXPECT_TRUE(file == first) << threads << " threads give other bytes";
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"});
  }
  std::string error;
  std::string listing = List(options_.out, &error);
  ASSERT_FALSE(listing.empty()) << error;
  for (const char* expected :
       {"blocks: 6\n", "  block   files       unpacked         packed  ratio  dictionary   method\n",
        // bin/notes.exe with part0, part4 with readme.txt (an empty file has no data).
        "      1       2          40980", "      2       1          40963", "      5       2          40983",
        "48.0 KiB     LZMA2\n", "      6       1           8000", "8.0 KiB      BCJ + LZMA2\n",
        "check: every item decodes"})
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << " missing from\n" << listing;
}

TEST_F(BuilderBuild, ListingFailsOnADamagedOrMissingArchive) {
  options_.config.clear();
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  std::string file = ReadFile(options_.out);
  // A byte in the middle of the packed data: the item's data no longer checks out.
  std::string damaged = file;
  size_t archive = ReadFile(options_.stub).size();
  damaged[archive + 32 + 12] ^= 0x55;
  WriteFile(scratch_ / "damaged.exe", damaged);
  List(scratch_ / "damaged.exe", &error);
  EXPECT_NE(error.find("does not decode"), std::string::npos) << error;
  // The stub alone: no archive within the first 8 MiB.
  error.clear();
  List(options_.stub, &error);
  EXPECT_NE(error.find("no 7z archive"), std::string::npos) << error;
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
    EXPECT_FALSE(builder::BuildInstaller(options, &error, &notes)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(ReadFile(options_.out), "previous installer") << c.name;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"}) << c.name;
    EXPECT_FALSE(fs::exists(options_.payload / "installer.exe")) << c.name;
    SetUp();
  }
}

// Everything about the output that can fail is found before the payload is
// even scanned: the payload here does not exist, so an error about it would
// mean the output check came too late.
TEST_F(BuilderBuild, ChecksTheOutputBeforeAnyWork) {
  struct Case {
    const char* name;
    std::function<void(builder::BuildOptions&)> change;
    const char* errorHas;
  };
  const fs::path dir = scratch_.Path();
  const std::string stub = ReadFile(options_.stub);
  const Case cases[] = {
      {"output is a folder", [&](builder::BuildOptions& o) { o.out = dir / "out"; }, "is a folder"},
      {"output folder missing", [&](builder::BuildOptions& o) { o.out = dir / "none/installer.exe"; },
       "the output folder"},
      {"output is the stub", [&](builder::BuildOptions& o) { o.out = o.stub; }, "is the stub"},
      {"output is the stub by another path", [&](builder::BuildOptions& o) { o.out = dir / "out/../stub.exe"; },
       "is the stub"},
      {"output is a hard link to the stub",
       [&](builder::BuildOptions& o) {
         fs::create_hard_link(o.stub, dir / "out/linked.exe");
         o.out = dir / "out/linked.exe";
       },
       "is the stub"},
      {"output is the config", [&](builder::BuildOptions& o) { o.out = o.config; }, "is the config text"},
#ifndef _WIN32
      // Not writable even for root.
      {"output folder not writable", [&](builder::BuildOptions& o) { o.out = "/proc/installer.exe"; },
       "cannot create"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder::BuildOptions options = options_;
    options.payload = dir / "nowhere";
    c.change(options);
    std::string error;
    std::vector<std::string> notes;
    EXPECT_FALSE(builder::BuildInstaller(options, &error, &notes));
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
    EXPECT_EQ(ReadFile(options_.stub), stub);
    for (const std::string& name : OutputFolder()) EXPECT_EQ(name, "linked.exe");
    std::error_code ec;
    fs::remove(dir / "out/linked.exe", ec);
  }
}

TEST_F(BuilderBuild, ReplacesAReadOnlyOutputOnlyWhenForced) {
  WriteFile(options_.out, "previous installer");
  fs::permissions(options_.out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string error;
  std::vector<std::string> notes;
  EXPECT_FALSE(builder::BuildInstaller(options_, &error, &notes));
  EXPECT_NE(error.find("is read-only; --force replaces it"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(options_.out), "previous installer");
  options_.force = true;
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  std::string stub = ReadFile(options_.stub);
  EXPECT_EQ(ReadFile(options_.out).substr(0, stub.size()), stub);
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"});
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(options_.config, c.config);
    for (bool strict : {false, true}) {
      builder::BuildOptions options = options_;
      options.strict = strict;
      std::string error;
      std::vector<std::string> notes;
      bool ok = builder::BuildInstaller(options, &error, &notes);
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
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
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
    EXPECT_FALSE(builder::BuildInstaller(options_, &error, &notes)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
  }

  options_.config.clear();
  fs::remove_all(options_.payload);
  fs::create_directories(options_.payload / "only/folders");
  EXPECT_FALSE(builder::BuildInstaller(options_, &error, &notes));
  EXPECT_NE(error.find("holds no files"), std::string::npos) << error;
}

#ifndef _WIN32
// Two checkouts of one tree, made at different times, give the same installer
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
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  std::string first = ReadFile(options_.out);
  options_.payload = scratch_ / "two";
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  EXPECT_TRUE(ReadFile(options_.out) == first);
  std::string listing = List(options_.out, &error);
  EXPECT_NE(listing.find("2020-09-13 12:26:40  readme.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("2001-09-09 01:46:40  old.txt"), std::string::npos) << listing;
  // Without the clamp the two differ: the test sees what it claims to.
  options_.clampTimes = false;
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  EXPECT_FALSE(ReadFile(options_.out) == first);
}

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

// list --json parses as JSON and carries the config, the resolved command
// line, the blocks and every item's size, attributes, time and CRC.
TEST_F(BuilderBuild, ListJsonIsValidAndComplete) {
  WriteFile(options_.config,
            "Title=\"Quote \\\" back\\\\slash\\ttab\\nline \x01 end\"\nDirectory=\"\"\n"
            "RunProgram=\"%%T\\\\bin\\\\node.exe /q\"\nExitCodeFrom=\"package\"\n");
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  std::string output;
  ASSERT_EQ(builder_test::RunBuilder({"list", "--json", options_.out.string()}, &output, scratch_ / "list.json"), 0)
      << output;
  WriteFile(scratch_ / "check.py", R"(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
pairs = {p["key"]: p["value"] for p in d["config"]["pairs"]}
assert d["config"]["state"] == "ok", d["config"]
assert pairs["Title"] == "Quote \" back\\slash\ttab\nline \x01 end", repr(pairs["Title"])
launch = d["launch"]
assert launch["way"] == "process" and launch["exitCodeFrom"] == "package", launch
assert launch["commandLine"] == launch["tempFolder"] + "\\bin\\node.exe /q", launch
blocks = d["archive"]["blocks"]
assert sorted(b["methods"] for b in blocks) == [["LZMA2"], ["LZMA2", "BCJ"]], blocks
items = {i["path"]: i for i in d["archive"]["items"]}
assert sum(b["items"] for b in blocks) == len([i for i in items.values() if i["block"] is not None])
r = items["readme.txt"]
assert r["size"] == 20 and r["attributes"] == 0x20 and r["crc"] == "4421a584" and not r["folder"], r
assert r["modified"].endswith("Z") and r["block"] == 0, r
assert items["bin/node.exe"]["block"] == 1 and items["cache/empty"]["folder"], items
assert items["bin/empty.dat"]["crc"] is None and items["bin/empty.dat"]["block"] is None
assert d["check"] == {"ok": True, "error": None}, d["check"]
)");
  std::string check = "python3 " + (scratch_ / "check.py").string() + " " + (scratch_ / "list.json").string() +
                      " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(check.c_str(), "r"), pclose);
  std::string said;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) said.append(buffer, n);
  EXPECT_EQ(pclose(pipe.release()), 0) << said << "\n" << output;
}

// Starts the builder as a program of its own, with `extraEnv` (NAME=value)
// added to the environment.
pid_t SpawnBuilder(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
  args.insert(args.begin(), BUILDER_EXE);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> env(extraEnv);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, BUILDER_EXE, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// An interrupted build leaves none of its temporary files behind.
TEST_F(BuilderBuild, InterruptedBuildLeavesNoTemporaryFiles) {
  // Incompressible data, so the compression takes long enough to be interrupted.
  std::string noise(24 << 20, '\0');
  uint64_t seed = 88172645463325252ull;
  for (char& c : noise) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    c = char(seed);
  }
  WriteFile(options_.payload / "data/noise.bin", noise);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    pid_t pid = SpawnBuilder({"build", "--stub", options_.stub.string(), "--payload", options_.payload.string(),
                              "--out", options_.out.string(), "-q"});
    ASSERT_GT(pid, 0);
    // Wait until the archive is being written, then interrupt.
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
      for (const std::string& name : OutputFolder()) writing |= name.find(".archive-") != std::string::npos;
      if (!writing) usleep(5000);
    }
    EXPECT_TRUE(writing);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{}) << "left behind";
  }
}

// Interrupted while the signing tool runs (in a session of its own, so a
// terminal's Ctrl-C does not reach it): the tool is ended with the build.
// Before, it signed on after the clean-up and left the file it was writing.
TEST_F(BuilderBuild, InterruptedSigningEndsTheToolAndLeavesNothing) {
  fs::path log = scratch_ / "signer.log";
  const std::string command = "\"" + std::string(FAKE_SIGNER) + "\" {file}";
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    fs::remove(log);
    pid_t pid = SpawnBuilder({"build", "--stub", options_.stub.string(), "--payload", options_.payload.string(),
                              "--out", options_.out.string(), "--sign-command", command, "-q"},
                             {"FAKE_SIGNER_LOG=" + log.string(), "FAKE_SIGNER_DELAY_MS=3000"});
    ASSERT_GT(pid, 0);
    bool signing = false;
    for (int i = 0; i < 6000 && !(signing = fs::exists(log)); ++i) usleep(5000);
    ASSERT_TRUE(signing);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    usleep(3500 * 1000);  // past the moment the tool would have signed
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{}) << "left behind";
  }
}
#endif

#ifndef _WIN32
// --sign: the finished installer carries a valid Authenticode signature and the
// stub's view of it (block and archive) is unchanged.
TEST_F(BuilderBuild, SignsTheFinishedInstaller) {
  fs::path cert = scratch_ / "cert.pem", key = scratch_ / "key.pem";
  ASSERT_EQ(builder::RunProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                            "/CN=Builder Test", "-keyout", key.string(), "-out", cert.string()}),
            0);
  options_.signing.cert = cert;
  options_.signing.key = key;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  EXPECT_EQ(builder::RunProgram("osslsigncode", {"verify", "-CAfile", cert.string(), options_.out.string()}), 0);
  std::string listing = List(options_.out, &error);
  EXPECT_NE(listing.find("Title=\"Korvane\""), std::string::npos) << listing << error;
  EXPECT_NE(listing.find("check: every item decodes and matches its CRC"), std::string::npos) << listing;
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"});
}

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
