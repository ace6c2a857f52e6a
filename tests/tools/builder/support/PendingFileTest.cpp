// The installer's file is committed only once it is on the disk and can be
// run: a sync or a mode change that fails fails the commit, leaving nothing
// under the final name, and the sync comes before the rename.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/PendingFile.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
int gSyncs = 0;
bool gFinalExistedAtSync = false;
fs::path gFinal;

int CountingSync(int) {
  ++gSyncs;
  gFinalExistedAtSync = fs::exists(gFinal);
  return 0;
}
int FailingSync(int) {
  errno = EIO;
  return -1;
}
int FailingChmod(const char*, unsigned) {
  errno = EPERM;
  return -1;
}

TEST(BuilderPendingFile, CommitSyncsBeforeTheRenameAndReportsFailedCalls) {
  struct Case {
    const char* name;
    builder::PendingFileCalls calls;
    const char* errorHas;  // nullptr: committed
  };
  const builder::PendingFileCalls real = builder::PendingFileSystemCalls();
  const Case cases[] = {
      {"synced once, before the rename", {CountingSync, real.chmod}, nullptr},
      {"sync fails", {FailingSync, real.chmod}, "cannot write"},
      {"mode cannot be set", {real.fsync, FailingChmod}, "executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder_test::ScratchFolder scratch;
    gFinal = scratch / "setup.exe";
    gSyncs = 0;
    builder::PendingFileSystemCalls() = c.calls;
    {
      builder::PendingFile file(gFinal);
      builder::Diagnostics d;
      ASSERT_TRUE(file.Open(&d));
      ASSERT_TRUE(builder::WriteBytes(file.File(), "MZ", file.TempPath(), &d));
      bool committed = file.Commit(false, &d);
      EXPECT_EQ(committed, c.errorHas == nullptr) << d.FirstError();
      if (c.errorHas) {
        EXPECT_NE(d.FirstError().find(c.errorHas), std::string::npos) << d.FirstError();
      }
    }
    builder::PendingFileSystemCalls() = real;
    EXPECT_EQ(fs::exists(gFinal), c.errorHas == nullptr);
    EXPECT_EQ(builder_test::FolderNames(scratch.Path()).size(), c.errorHas ? 0u : 1u) << "temporary file left";
    if (!c.errorHas) {
      EXPECT_EQ(gSyncs, 1);
      EXPECT_FALSE(gFinalExistedAtSync);
      EXPECT_NE(fs::status(gFinal).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
  }
}
#endif

}  // namespace
