// Whole builds: what lands in the installer, what the listing shows, and that a
// failing build never leaves a file under the output name.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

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
