// Signing for CI: which program runs with which arguments, where the password
// goes (never into the argument list of osslsigncode, never asked for), and
// that every refusal comes before the payload is compressed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/sign/Signing.h"
#include "tools/builder/support/Text.h"

namespace {

namespace fs = std::filesystem;
using builder_test::ReadFile;
using builder_test::WriteFile;

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// The test's own build path, as this platform spells it (under Wine a Unix
// path needs the drive that maps the root).
fs::path BuildPath(const char* path) {
#ifdef _WIN32
  std::string p = std::string("Z:") + path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return fs::path(p);
#else
  return fs::path(path);
#endif
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

class BuilderSigning : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(scratch_ / "stub.exe", builder_test::FakeStub());
    WriteFile(scratch_ / "payload/readme.txt", "signed payload\n");
    WriteFile(scratch_ / "setup.txt", "ExecuteFile=\"readme.txt\"\n");
    WriteFile(scratch_ / "cert.pfx", "pkcs12 bytes");
    WriteFile(scratch_ / "pass.txt", "file secret\r\n");
    options_.stub = scratch_ / "stub.exe";
    options_.payload = scratch_ / "payload";
    options_.config = scratch_ / "setup.txt";
    options_.out = scratch_ / "out/installer.exe";
    fs::create_directories(scratch_ / "out");
    // The fake signer under the default tool's name, alone on PATH.
    fs::create_directories(scratch_ / "bin");
#ifdef _WIN32
    fs::copy_file(BuildPath(FAKE_SIGNER), scratch_ / "bin/signtool.exe");
#else
    fs::copy_file(BuildPath(FAKE_SIGNER), scratch_ / "bin/osslsigncode");
#endif
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    SetEnv("PATH", builder::PathToUtf8(scratch_ / "bin"));
    SetEnv("FAKE_SIGNER_LOG", builder::PathToUtf8(scratch_ / "signer.log"));
    SetEnv("FAKE_SIGNER_EXIT", "0");
    SetEnv("BUILDER_TEST_PASSWORD", "env secret");
  }
  void TearDown() override { SetEnv("PATH", oldPath_); }

  bool Build(std::string* error) { return Build(error, options_); }
  bool Build(std::string* error, const builder::BuildOptions& options) {
    std::vector<std::string> notes;
    return builder_test::BuildInstaller(options, error, &notes);
  }

  std::vector<std::string> OutputNames() const { return builder_test::FolderNames(scratch_ / "out"); }

  builder_test::ScratchFolder scratch_;
  builder::BuildOptions options_;
  std::string oldPath_;
};

// Every option reaches the default signing program; the password of a .pfx
// goes to osslsigncode on standard input, to signtool (which has no other way)
// as /p. Before, the Windows builder always ran osslsigncode, which Windows
// does not have, and failed with "cannot start osslsigncode".
TEST_F(BuilderSigning, DefaultToolGetsEveryOption) {
  options_.signing.pfx = scratch_ / "cert.pfx";
  options_.signing.passwordEnv = "BUILDER_TEST_PASSWORD";
  options_.signing.timestampUrls = {"http://timestamp.invalid/rfc3161", "http://second.invalid/"};
  options_.signing.description = "Korvane Render Node";
  options_.signing.url = "https://korvane.invalid/";
  std::string error;
  ASSERT_TRUE(Build(&error)) << error;
  std::string installer = ReadFile(options_.out);
  EXPECT_EQ(installer.substr(installer.size() - 14), "SIGNED-BY-FAKE");
  std::vector<std::string> args = Lines(ReadFile(scratch_ / "signer.log"));
  std::string pfx = builder::PathToUtf8(options_.signing.pfx);
#ifdef _WIN32
  ASSERT_EQ(args.size(), 16u);
  std::vector<std::string> expected = {"sign", "/fd", "SHA256", "/f", pfx, "/p", "env secret",
                                       "/tr", "http://timestamp.invalid/rfc3161", "/td", "SHA256",
                                       "/d", "Korvane Render Node", "/du", "https://korvane.invalid/"};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1), expected);
  EXPECT_EQ(ReadFile(scratch_ / "signer.log.stdin"), "");
#else
  // One time-stamp server a run (the first signs here).
  ASSERT_EQ(args.size(), 17u);
  std::vector<std::string> expected = {"sign", "-pkcs12", pfx, "-readpass", "/dev/stdin", "-h", "sha256",
                                       "-ts", "http://timestamp.invalid/rfc3161",
                                       "-n", "Korvane Render Node", "-i", "https://korvane.invalid/", "-in"};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 14), expected);
  EXPECT_EQ(args[15], "-out");
  EXPECT_EQ(ReadFile(scratch_ / "signer.log.stdin"), "env secret");
#endif
  EXPECT_EQ(OutputNames(), std::vector<std::string>{"installer.exe"});
}

// --sign-command runs on both platforms; a password file feeds its standard input.
TEST_F(BuilderSigning, CommandTemplateSignsTheFileInPlace) {
  options_.signing.command =
      "\"" + builder::PathToUtf8(scratch_ / "bin" / fs::path(FAKE_SIGNER).filename()) + "\" --key \"a b\" {file}";
  fs::copy_file(BuildPath(FAKE_SIGNER), scratch_ / "bin" / fs::path(FAKE_SIGNER).filename(),
                fs::copy_options::skip_existing);
  options_.signing.passwordFile = scratch_ / "pass.txt";
  std::string error;
  ASSERT_TRUE(Build(&error)) << error;
  std::vector<std::string> args = Lines(ReadFile(scratch_ / "signer.log"));
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "--key");
  EXPECT_EQ(args[1], "a b");
  EXPECT_NE(args[2].find("installer.exe"), std::string::npos) << args[2];
  EXPECT_EQ(ReadFile(scratch_ / "signer.log.stdin"), "file secret");
  std::string installer = ReadFile(options_.out);
  EXPECT_EQ(installer.substr(installer.size() - 14), "SIGNED-BY-FAKE");

  // A failing command: no output file at all.
  SetEnv("FAKE_SIGNER_EXIT", "7");
  fs::remove(options_.out);
  EXPECT_FALSE(Build(&error));
  EXPECT_NE(error.find("failed with exit code 7"), std::string::npos) << error;
  EXPECT_EQ(OutputNames(), std::vector<std::string>{});
}

// A signing tool that never ends (a time-stamp server that accepts and never
// answers) is stopped at the time limit: one clear error, no file left, an
// older installer as it was. Before, the build waited as long as the tool did.
TEST_F(BuilderSigning, AToolThatHangsIsStoppedAtTheTimeLimit) {
  options_.signing.pfx = scratch_ / "cert.pfx";
  options_.signing.passwordFile = scratch_ / "pass.txt";
  options_.signing.timestampUrls = {"http://silent.invalid/"};
  options_.signing.timeoutSeconds = 1;
  WriteFile(options_.out, "older installer");
  SetEnv("FAKE_SIGNER_DELAY_MS", "60000");
  auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(Build(&error));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetEnv("FAKE_SIGNER_DELAY_MS", "0");
  EXPECT_LT(seconds, 30.0);
  EXPECT_NE(error.find("within the signing time limit of 1 seconds"), std::string::npos) << error;
  EXPECT_NE(error.find("--sign-timeout"), std::string::npos) << error;
  EXPECT_NE(error.find("http://silent.invalid/ (no answer within its"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(OutputNames(), std::vector<std::string>{"installer.exe"});
  EXPECT_EQ(ReadFile(options_.out), "older installer");
}

#ifndef _WIN32
// What the signing command started goes with it: a shell's child would
// otherwise keep running (and keep the file open) after the build gave up.
TEST_F(BuilderSigning, TheTimeLimitEndsTheToolsProcessGroup) {
  SetEnv("PATH", oldPath_);
  fs::path pidFile = scratch_ / "child.pid";
  options_.signing.command = "/bin/sh -c \"sleep 60 & echo $! > " + pidFile.string() + "; wait\" sh {file}";
  options_.signing.timeoutSeconds = 1;
  std::string error;
  EXPECT_FALSE(Build(&error));
  EXPECT_NE(error.find("did not finish within the signing time limit"), std::string::npos) << error;
  std::string pid = ReadFile(pidFile);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  ASSERT_FALSE(pid.empty());
  // Gone, or a zombie waiting for a reaper (a container's first process may not
  // reap). The kill is sent, not awaited: on a loaded machine the process may
  // take a moment to reach that state.
  std::string state;
  for (int tries = 0; tries < 100; ++tries) {
    std::string stat = ReadFile("/proc/" + pid + "/stat");
    size_t close = stat.rfind(')');
    state = close == std::string::npos ? "gone" : stat.substr(close + 2, 1);
    if (state == "gone" || state == "Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(state == "gone" || state == "Z") << state;
  EXPECT_EQ(OutputNames(), std::vector<std::string>{});
}
#endif

// Time-stamp servers are tried in order, one a run, and the list once more: a
// run that succeeds ends it. Before, osslsigncode got all of them in one run.
TEST_F(BuilderSigning, TimestampServersInOrderWithOneRetry) {
  fs::copy_file(BuildPath(FAKE_SIGNER), scratch_ / "bin" / ("signtool" + fs::path(FAKE_SIGNER).extension().string()),
                fs::copy_options::skip_existing);
  fs::copy_file(BuildPath(FAKE_SIGNER),
                scratch_ / "bin" / ("osslsigncode" + fs::path(FAKE_SIGNER).extension().string()),
                fs::copy_options::skip_existing);
  struct Case {
    const char* tool;
    const char* exitCode;
    std::vector<std::string> servers;  // the servers each run was given, in order
  };
  const Case cases[] = {
      {"signtool", "5", {"http://a/", "http://b/", "http://a/", "http://b/"}},
      {"signtool", "0", {"http://a/"}},
      {"osslsigncode", "5", {"http://a/", "http://b/", "http://a/", "http://b/"}},
      {"osslsigncode", "0", {"http://a/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " exit " + c.exitCode);
    options_.signing.tool = c.tool;
    options_.signing.pfx = scratch_ / "cert.pfx";
    options_.signing.passwordFile = scratch_ / "pass.txt";
    options_.signing.timestampUrls = {"http://a/", "http://b/"};
    fs::remove(scratch_ / "runs.txt");
    SetEnv("FAKE_SIGNER_RUNS", builder::PathToUtf8(scratch_ / "runs.txt"));
    SetEnv("FAKE_SIGNER_EXIT", c.exitCode);
    std::string error;
    EXPECT_EQ(Build(&error), std::string(c.exitCode) == "0") << error;
    std::vector<std::string> servers;
    for (const std::string& run : Lines(ReadFile(scratch_ / "runs.txt"))) {
      std::string given;
      for (size_t at = run.find("http://"); at != std::string::npos; at = run.find("http://", at + 1))
        given += (given.empty() ? "" : " ") + run.substr(at, run.find(' ', at) - at);
      servers.push_back(given);
    }
    EXPECT_EQ(servers, c.servers);
  }
  SetEnv("FAKE_SIGNER_RUNS", "");
}

// A server that accepts and never answers gets its share of the limit and no
// more: the next server is asked and signs, well within the limit. When no
// server signs, the error names each one with what it did. Before, the first
// server took the whole limit (a stalled first server of two with
// --sign-timeout 60: exit 1 after 62.9 s, the second never asked).
TEST_F(BuilderSigning, AStalledTimestampServerLeavesTimeForTheNext) {
  struct Case {
    const char* name;
    const char* exitCode;
    std::vector<std::string> servers;  // the servers each run was given, in order
    const char* errorHas;              // null: signed
  };
  const Case cases[] = {
      {"the first stalls, the second signs", "0", {"http://stall/", "http://b/"}, nullptr},
      {"the first stalls, the second fails", "5", {"http://stall/", "http://b/", "http://stall/", "http://b/"},
       "could not sign with any time-stamp server within the signing time limit of 8 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options_.signing.pfx = scratch_ / "cert.pfx";
    options_.signing.passwordFile = scratch_ / "pass.txt";
    options_.signing.timestampUrls = {"http://stall/", "http://b/"};
    options_.signing.timeoutSeconds = 8;
    fs::remove(options_.out);
    fs::remove(scratch_ / "runs.txt");
    SetEnv("FAKE_SIGNER_RUNS", builder::PathToUtf8(scratch_ / "runs.txt"));
    SetEnv("FAKE_SIGNER_STALL", "http://stall/");
    SetEnv("FAKE_SIGNER_EXIT", c.exitCode);
    auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_EQ(Build(&error), c.errorHas == nullptr) << error;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> servers;
    for (const std::string& run : Lines(ReadFile(scratch_ / "runs.txt"))) {
      size_t at = run.find("http://");
      servers.push_back(at == std::string::npos ? "" : run.substr(at, run.find(' ', at) - at));
    }
    EXPECT_EQ(servers, c.servers);
    if (c.errorHas) {
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
      EXPECT_NE(error.find("http://stall/ (no answer within its 2.0 s share of the limit), http://b/ (exit code 5)"),
                std::string::npos)
          << error;
      EXPECT_EQ(OutputNames(), std::vector<std::string>{});
    } else {
      // The stalled run's share (a quarter of the limit) and a quick second run.
      EXPECT_LT(seconds, 6.0);
      EXPECT_EQ(OutputNames(), std::vector<std::string>{"installer.exe"});
    }
  }
  SetEnv("FAKE_SIGNER_STALL", "");
  SetEnv("FAKE_SIGNER_RUNS", "");
}

// The installer is read back after signing: a tool that ends with 0 but cuts
// the file fails the build and leaves the older installer as it was; a
// built-in signer that signed nothing is an error, a signing command that
// signed nothing a warning (an error with --strict). Before, each of these
// passed silently.
TEST_F(BuilderSigning, TheSignedInstallerIsReadBackAndItsSignatureLookedFor) {
  std::string command =
      "\"" + builder::PathToUtf8(scratch_ / "bin" / fs::path(FAKE_SIGNER).filename()) + "\" {file}";
  fs::copy_file(BuildPath(FAKE_SIGNER), scratch_ / "bin" / fs::path(FAKE_SIGNER).filename(),
                fs::copy_options::skip_existing);
  struct Case {
    const char* name;
    bool builtIn;
    const char* mode;
    bool strict;
    const char* errorHas;  // null: built
    const char* noteHas;   // null: no note
  };
  const Case cases[] = {
      {"built-in signs", true, "", false, nullptr, nullptr},
      {"command signs", false, "", true, nullptr, nullptr},
      {"built-in cuts the file", true, "truncate", false, "after signing with", nullptr},
      {"command cuts the file", false, "truncate", false, "after signing with", nullptr},
      {"built-in signs nothing", true, "nothing", false, "no signature found after signing", nullptr},
      {"command signs nothing", false, "nothing", false, nullptr, "no signature found after signing"},
      {"command signs nothing, strict", false, "nothing", true, "(an error with --strict)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder::BuildOptions options = options_;
    if (c.builtIn) {
      options.signing.pfx = scratch_ / "cert.pfx";
      options.signing.passwordFile = scratch_ / "pass.txt";
    } else {
      options.signing.command = command;
    }
    options.strict = c.strict;
    WriteFile(options.out, "older installer");
    SetEnv("FAKE_SIGNER_MODE", c.mode);
    std::string error;
    std::vector<std::string> notes;
    bool built = builder_test::BuildInstaller(options, &error, &notes);
    EXPECT_EQ(built, c.errorHas == nullptr) << error;
    if (c.errorHas) {
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
      EXPECT_EQ(ReadFile(options.out), "older installer");
    }
    std::string allNotes;
    for (const std::string& n : notes) allNotes += n + "\n";
    if (c.noteHas) EXPECT_NE(allNotes.find(c.noteHas), std::string::npos) << allNotes;
    else EXPECT_EQ(allNotes.find("no signature"), std::string::npos) << allNotes;
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"installer.exe"});
  }
  SetEnv("FAKE_SIGNER_MODE", "");
}

#ifndef _WIN32
// The case as a CI job met it: the executable with a real truncate command.
TEST_F(BuilderSigning, ATruncatingSignCommandFailsTheBuildWithExitOne) {
  SetEnv("PATH", oldPath_);
  WriteFile(options_.out, "older installer");
  std::string output;
  int code = builder_test::RunBuilder({"build", "--stub", options_.stub.string(), "--payload", options_.payload.string(),
                                       "--config", options_.config.string(), "--out", options_.out.string(),
                                       "--sign-command", "truncate -s 1000 {file}"},
                                      &output, scratch_ / "run.txt");
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("after signing with the signing command"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(options_.out), "older installer");
  EXPECT_EQ(OutputNames(), std::vector<std::string>{"installer.exe"});
}

// A signing command that ends well and signs nothing: the summary says so
// rather than "signed", and the tool's own lines stay off stdout, which
// scripts read (with -q they are dropped).
TEST_F(BuilderSigning, ASignCommandThatSignsNothingIsNamedAndItsOutputKeptOffStdout) {
  SetEnv("PATH", oldPath_);
  for (bool quiet : {false, true}) {
    std::string command = std::string(BUILDER_EXE) + " build" + (quiet ? " -q" : "") + " --stub " +
                          options_.stub.string() + " --payload " + options_.payload.string() + " --out " +
                          options_.out.string() + " --sign-command 'echo tool-chatter {file}' 2>" +
                          (scratch_ / "stderr.txt").string();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe.release()), 0) << out;
    std::string err = ReadFile(scratch_ / "stderr.txt");
    EXPECT_EQ(out.find("tool-chatter"), std::string::npos) << out;
    EXPECT_EQ(err.find("tool-chatter") != std::string::npos, !quiet) << err;
    if (quiet) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find("; NOT signed: the signing command "), std::string::npos) << out;
      EXPECT_NE(out.find("echo ran but left no signature"), std::string::npos) << out;
      EXPECT_EQ(out.find("; signed"), std::string::npos) << out;
    }
  }
}
#endif

// What cannot succeed is refused before the payload is even read: the payload
// folder does not exist, yet the error is the signing one.
TEST_F(BuilderSigning, RefusalsComeBeforeCompressing) {
  const fs::path dir = scratch_.Path();
  WriteFile(dir / "cert.pem", "-----BEGIN CERTIFICATE-----\n");
  WriteFile(dir / "encrypted.pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\n");
  struct Case {
    const char* name;
    std::function<void(builder::SigningOptions&)> change;
    const char* errorHas;
  };
  const Case cases[] = {
      {"pfx without a password", [&](builder::SigningOptions& s) { s.pfx = dir / "cert.pfx"; },
       "--sign-pfx needs the file's password"},
      {"password variable unset", [&](builder::SigningOptions& s) {
         s.pfx = dir / "cert.pfx";
         s.passwordEnv = "BUILDER_TEST_UNSET_VARIABLE";
       }, "BUILDER_TEST_UNSET_VARIABLE (--sign-password-env) is not set"},
      {"password file missing", [&](builder::SigningOptions& s) {
         s.pfx = dir / "cert.pfx";
         s.passwordFile = dir / "nowhere.txt";
       }, "cannot read the password file"},
      {"both password sources", [&](builder::SigningOptions& s) {
         s.pfx = dir / "cert.pfx";
         s.passwordFile = dir / "pass.txt";
         s.passwordEnv = "BUILDER_TEST_PASSWORD";
       }, "either by --sign-password-env or by --sign-password-file"},
      {"pfx missing", [&](builder::SigningOptions& s) {
         s.pfx = dir / "nowhere.pfx";
         s.passwordFile = dir / "pass.txt";
       }, "cannot read the PKCS#12 file"},
      {"encrypted key without a pass phrase", [&](builder::SigningOptions& s) {
         s.cert = dir / "cert.pem";
         s.key = dir / "encrypted.pem";
       }, "is encrypted: give its pass phrase"},
      {"key missing", [&](builder::SigningOptions& s) {
         s.cert = dir / "cert.pem";
         s.key = dir / "nokey.pem";
       }, "cannot read the key"},
      {"pfx and PEM pair", [&](builder::SigningOptions& s) {
         s.pfx = dir / "cert.pfx";
         s.cert = dir / "cert.pem";
         s.key = dir / "encrypted.pem";
       }, "either --sign CERT KEY or --sign-pfx"},
      {"command without {file}", [&](builder::SigningOptions& s) { s.command = "sign-it --now"; },
       "needs a template with {file}"},
      {"command with a pfx", [&](builder::SigningOptions& s) {
         s.command = "sign-it {file}";
         s.pfx = dir / "cert.pfx";
       }, "--sign-command signs on its own"},
      {"command not found", [&](builder::SigningOptions& s) { s.command = "no-such-signer {file}"; },
       "cannot find the signing command no-such-signer"},
      {"timestamp without signing", [&](builder::SigningOptions& s) { s.timestampUrls = {"http://ts.invalid/"}; },
       "need --sign, --sign-pfx or --sign-command"},
      {"default tool not on PATH", [&](builder::SigningOptions& s) {
         s.pfx = dir / "cert.pfx";
         s.passwordFile = dir / "pass.txt";
         s.tool = "missing-signtool";
       }, "cannot sign: missing-signtool was not found on PATH ("},
  };
  for (const Case& c : cases) {
    builder::BuildOptions options = options_;
    options.payload = dir / "no-payload";
    c.change(options.signing);
    std::string error;
    std::vector<std::string> notes;
    EXPECT_FALSE(builder_test::BuildInstaller(options, &error, &notes)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
  }
}

#ifndef _WIN32
// The real osslsigncode with a password-protected .pfx made here: the password
// from the environment verifies; a wrong one fails at once instead of asking.
TEST_F(BuilderSigning, PfxSignatureVerifiesWithOsslsigncode) {
  SetEnv("PATH", oldPath_);
  fs::path key = scratch_ / "key.pem", cert = scratch_ / "cert.pem", pfx = scratch_ / "signer.pfx";
  ASSERT_EQ(builder::RunProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                            "/CN=Builder Pfx Test", "-addext", "extendedKeyUsage=codeSigning",
                                            "-keyout", key.string(), "-out", cert.string()}),
            0);
  WriteFile(scratch_ / "pfx-pass.txt", "correct horse\n");
  ASSERT_EQ(builder::RunProgram("openssl", {"pkcs12", "-export", "-inkey", key.string(), "-in", cert.string(),
                                            "-out", pfx.string(), "-passout",
                                            "file:" + (scratch_ / "pfx-pass.txt").string()}),
            0);
  options_.signing.pfx = pfx;
  options_.signing.passwordEnv = "BUILDER_TEST_PASSWORD";
  options_.signing.description = "Korvane Render Node";
  options_.signing.url = "https://korvane.invalid/";
  SetEnv("BUILDER_TEST_PASSWORD", "correct horse");
  std::string error;
  ASSERT_TRUE(Build(&error)) << error;
  EXPECT_EQ(builder::RunProgram("osslsigncode", {"verify", "-CAfile", cert.string(), options_.out.string()}), 0);

  // A wrong password, for a .pfx or an encrypted PEM key, is found before the
  // payload is read (here there is none): one line, none of OpenSSL's dump.
  // Before, it failed only after compressing, with osslsigncode's error.
  fs::path encrypted = scratch_ / "encrypted.pem", legacy = scratch_ / "legacy.pfx";
  ASSERT_EQ(builder::RunProgram("openssl", {"pkey", "-in", key.string(), "-aes256", "-passout",
                                            "file:" + (scratch_ / "pfx-pass.txt").string(), "-out",
                                            encrypted.string()}),
            0);
  ASSERT_EQ(builder::RunProgram("openssl", {"pkcs12", "-export", "-legacy", "-inkey", key.string(), "-in",
                                            cert.string(), "-out", legacy.string(), "-passout",
                                            "file:" + (scratch_ / "pfx-pass.txt").string()}),
            0);
  fs::remove(options_.out);
  SetEnv("BUILDER_TEST_PASSWORD", "wrong horse");
  options_.payload = scratch_ / "no-payload";
  EXPECT_FALSE(Build(&error));
  EXPECT_EQ(error, "the signing password does not open \"" + pfx.string() + "\" (or it is no PKCS#12 file)");
  options_.signing.pfx.clear();
  options_.signing.cert = cert;
  options_.signing.key = encrypted;
  EXPECT_FALSE(Build(&error));
  EXPECT_EQ(error, "the signing pass phrase does not open the key \"" + encrypted.string() + "\" (or it is no PEM key)");
  // The right pass phrase passes the check (the missing payload is next), also
  // for a .pfx in the old ciphers OpenSSL 3 leaves out by default.
  SetEnv("BUILDER_TEST_PASSWORD", "correct horse");
  EXPECT_FALSE(Build(&error));
  EXPECT_EQ(error.find("does not open"), std::string::npos) << error;
  options_.signing = builder::SigningOptions();
  options_.signing.pfx = legacy;
  options_.signing.passwordEnv = "BUILDER_TEST_PASSWORD";
  EXPECT_FALSE(Build(&error));
  EXPECT_EQ(error.find("does not open"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(options_.out));
}
#endif

#ifndef _WIN32
// Real time-stamp servers (tests/tools/builder/sign/TimestampServers.py): one
// that answers with openssl ts, one that accepts and never answers, and a port
// where nothing listens.
class TimestampServers {
 public:
  explicit TimestampServers(const fs::path& folder) : folder_(folder) {
    WriteFile(folder / "tsa.cnf",
              "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = ./serial\nsigner_cert = ./tsa.pem\n"
              "signer_key = ./tsakey.pem\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
              "digests = sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\ntsa_name = yes\n"
              "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n");
    WriteFile(folder / "serial", "01\n");
    made_ = builder::RunProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                            "/CN=Builder Test TSA", "-addext", "extendedKeyUsage=critical,timeStamping",
                                            "-keyout", (folder / "tsakey.pem").string(), "-out",
                                            (folder / "tsa.pem").string()}) == 0;
    std::string start = "python3 " TIMESTAMP_SERVERS " " + folder.string() + " " + (folder / "ports").string() +
                        " 300 >/dev/null 2>&1 & echo $! > " + (folder / "servers.pid").string();
    made_ = made_ && system(start.c_str()) == 0;
    for (int tries = 0; made_ && tries < 200 && Lines(ReadFile(folder / "ports")).size() < 3; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> ports = Lines(ReadFile(folder / "ports"));
    made_ = made_ && ports.size() == 3;
    if (made_) {
      answering = "http://127.0.0.1:" + ports[0] + "/";
      silent = "http://127.0.0.1:" + ports[1] + "/";
      refused = "http://127.0.0.1:" + ports[2] + "/";
    }
  }
  ~TimestampServers() {
    std::string pid = ReadFile(folder_ / "servers.pid");
    if (atoi(pid.c_str()) > 0) kill(pid_t(atoi(pid.c_str())), SIGTERM);
  }
  bool Made() const { return made_; }
  fs::path Certificate() const { return folder_ / "tsa.pem"; }
  std::string answering, silent, refused;

 private:
  fs::path folder_;
  bool made_ = false;
};

// With the real osslsigncode: a stalled first server is ended at its share of
// the limit and the next one time-stamps the signature; when none can, the
// error names each. Before, the stalled server took the whole limit and the
// second was never asked (exit 1).
TEST_F(BuilderSigning, OsslsigncodeTimestampsWithTheNextServerWhenOneStalls) {
  SetEnv("PATH", oldPath_);
  TimestampServers servers(scratch_ / "tsa");
  ASSERT_TRUE(servers.Made());
  fs::path key = scratch_ / "key.pem", cert = scratch_ / "cert.pem";
  ASSERT_EQ(builder::RunProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                            "/CN=Builder Timestamp Test", "-addext", "extendedKeyUsage=codeSigning",
                                            "-keyout", key.string(), "-out", cert.string()}),
            0);
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    const char* errorHas;  // null: signed and time-stamped
  };
  const Case cases[] = {
      {"stalled, then answering", {servers.silent, servers.answering}, nullptr},
      {"refused, then answering", {servers.refused, servers.answering}, nullptr},
      {"stalled, then refused", {servers.silent, servers.refused},
       "could not sign with any time-stamp server within the signing time limit of 8 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder::BuildOptions options = options_;
    options.signing = builder::SigningOptions();
    options.signing.cert = cert;
    options.signing.key = key;
    options.signing.timestampUrls = c.urls;
    options.signing.timeoutSeconds = 8;
    options.signing.quiet = true;
    fs::remove(options.out);
    std::string error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Build(&error, options), c.errorHas == nullptr) << error;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.errorHas) {
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
      EXPECT_NE(error.find(servers.silent + " (no answer within its 2.0 s share"), std::string::npos) << error;
      EXPECT_NE(error.find(servers.refused + " (exit code 1)"), std::string::npos) << error;
      EXPECT_EQ(OutputNames(), std::vector<std::string>{});
      continue;
    }
    EXPECT_LT(seconds, 7.0);
    EXPECT_EQ(builder::RunProgram("osslsigncode", {"verify", "-CAfile", cert.string(), "-TSA-CAfile",
                                                   servers.Certificate().string(), options.out.string()}),
              0);
  }
}
#endif

#ifndef _WIN32
using builder_test::BuilderBuild;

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
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  EXPECT_EQ(builder::RunProgram("osslsigncode", {"verify", "-CAfile", cert.string(), options_.out.string()}), 0);
  std::string listing = List(options_.out, &error);
  EXPECT_NE(listing.find("Title=\"Korvane\""), std::string::npos) << listing << error;
  EXPECT_NE(listing.find("check: every item decodes and matches its CRC"), std::string::npos) << listing;
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"});
}

// SOURCE_DATE_EPOCH (or --mtime) is the signing time too: two signed builds of
// the same tree with the same key, seconds apart, are the same bytes. Before,
// the signature carried the time of signing.
TEST_F(BuilderBuild, SignedBuildsWithAFixedTimeAreReproducible) {
  fs::path cert = scratch_ / "cert.pem", key = scratch_ / "key.pem";
  ASSERT_EQ(builder::RunProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                            "/CN=Builder Test", "-keyout", key.string(), "-out", cert.string()}),
            0);
  // A minute ahead: within the certificate's validity, so the signature verifies.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  setenv("SOURCE_DATE_EPOCH", std::to_string(now.count() + 60).c_str(), 1);
  std::string output, first;
  for (const char* name : {"first.exe", "second.exe"}) {
    if (!first.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    fs::path out = options_.out.parent_path() / name;
    ASSERT_EQ(builder_test::RunBuilder({"build", "--stub", options_.stub.string(), "--payload",
                                        options_.payload.string(), "--out", out.string(), "--sign", cert.string(),
                                        key.string(), "-q"},
                                       &output, scratch_ / "run.txt"),
              0)
        << output;
    if (first.empty()) first = ReadFile(out);
    else EXPECT_TRUE(ReadFile(out) == first) << "the two signed installers differ";
  }
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_EQ(builder::RunProgram("osslsigncode", {"verify", "-CAfile", cert.string(),
                                                 (options_.out.parent_path() / "first.exe").string()}),
            0);
}
#endif

}  // namespace
