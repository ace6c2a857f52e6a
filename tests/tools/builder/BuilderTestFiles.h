#pragma once
// Small file helpers for the builder's tests: a scratch folder removed after the
// test, whole-file reads and writes, and a minimal PE image to serve as stub.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/story/Builder.h"
#include "tools/builder/pe/ResourceTree.h"

namespace builder_test {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Builds through a Diagnostics of the options' strictness and gives its first
// error and its warnings as text, for tests that compare them.
bool BuildInstaller(const builder::BuildOptions& options, std::string* error, std::vector<std::string>* notes,
                    builder::BuildReport* report = nullptr);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder: a failed build must leave no temporary file either.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);
std::string ReadFile(const std::filesystem::path& path);

// A header-only PE32+ image (no sections) padded to size bytes: enough for the
// builder's checks and for osslsigncode.
std::string MinimalPe(size_t size = 1024, uint16_t machine = 0x8664);

// Runs the builder executable (BUILDER_EXE) with args, its stdout and stderr
// going to outputFile; gives its exit code (-1 when it could not be run) and
// what it printed. On Windows a job (a HANDLE) given takes the builder in
// before it starts.
int RunBuilder(const std::vector<std::string>& args, std::string* output, const std::filesystem::path& outputFile,
               void* job = nullptr);
// The resources the builder recognises the stub by (dialog 97, strings 7, 8,
// 3003 and 3300, version block 1) plus its manifest and a one-image icon group,
// shaped as the stub's resource script makes them.
builder::ResourceList StubLikeResources();
std::string StubVersionBlock();
extern const char kStubManifest[];

// MinimalPe() with resources in a section of their own: a stand-in for the stub.
std::string FakeStub(const builder::ResourceList& resources = StubLikeResources());

// An .ico with one image per size; sizes of 256 are stored as PNG data.
std::string MakeIcon(const std::vector<int>& sizes);

}  // namespace builder_test
