// Signing for CI: which program runs with which arguments, where the password
// goes (never into the argument list of osslsigncode, never asked for), and
// that every refusal comes before the payload is compressed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/build/Builder.h"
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

  bool Build(std::string* error) {
    std::vector<std::string> notes;
    return builder::BuildInstaller(options_, error, &notes);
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
  options_.signing.timestampUrl = "http://timestamp.invalid/rfc3161";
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
  ASSERT_EQ(args.size(), 17u);
  std::vector<std::string> expected = {"sign", "-pkcs12", pfx, "-readpass", "/dev/stdin", "-h", "sha256",
                                       "-ts", "http://timestamp.invalid/rfc3161", "-n", "Korvane Render Node",
                                       "-i", "https://korvane.invalid/", "-in"};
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
      {"timestamp without signing", [&](builder::SigningOptions& s) { s.timestampUrl = "http://ts.invalid/"; },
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
    EXPECT_FALSE(builder::BuildInstaller(options, &error, &notes)) << c.name;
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

  SetEnv("BUILDER_TEST_PASSWORD", "wrong horse");
  fs::remove(options_.out);
  EXPECT_FALSE(Build(&error));
  EXPECT_NE(error.find("osslsigncode (/usr/bin/osslsigncode) failed with exit code"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(options_.out));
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
  ASSERT_TRUE(builder::BuildInstaller(options_, &error, &notes)) << error;
  EXPECT_EQ(builder::RunProgram("osslsigncode", {"verify", "-CAfile", cert.string(), options_.out.string()}), 0);
  std::string listing = List(options_.out, &error);
  EXPECT_NE(listing.find("Title=\"Korvane\""), std::string::npos) << listing << error;
  EXPECT_NE(listing.find("check: every item decodes and matches its CRC"), std::string::npos) << listing;
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"});
}
#endif

}  // namespace
