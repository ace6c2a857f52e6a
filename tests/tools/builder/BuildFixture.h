#pragma once
// A whole build's inputs in a scratch folder: a stand-in stub, a small payload
// with code and non-code files and an empty folder, and a config text; the
// build options point at them and at an output in a folder of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/list/InstallerList.h"

namespace builder_test {

class BuilderBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    WriteFile(scratch_ / "stub.exe", FakeStub());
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
  std::vector<std::string> OutputFolder() const { return FolderNames(scratch_ / "out"); }

  std::string List(const std::filesystem::path& installer, std::string* error) const {
    std::filesystem::path listing = scratch_ / "listing.txt";
    FILE* out = fopen(listing.string().c_str(), "wb");
    builder::Diagnostics d;
    bool ok = builder::ListInstaller(installer, out, &d);
    fclose(out);
    if (!ok && error) *error = d.FirstError();
    return ok ? ReadFile(listing) : std::string();
  }

  ScratchFolder scratch_;
  builder::BuildOptions options_;
};

}  // namespace builder_test
