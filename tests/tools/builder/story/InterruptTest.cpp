// Interrupts: a build stopped by a signal leaves none of its files behind, and
// ends the signing tool it waits for.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/story/Builder.h"

namespace {

namespace fs = std::filesystem;
using builder_test::BuilderBuild;
using builder_test::WriteFile;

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

}  // namespace
