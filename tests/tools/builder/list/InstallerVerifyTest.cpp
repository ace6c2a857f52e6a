// `verify`: an installer against the folder it was built from, and the faults
// it names in the installer itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/list/InstallerVerify.h"
#include "tools/builder/sign/Authenticode.h"
#include "tools/builder/support/ChildProcess.h"
#include "tools/builder/support/LittleEndian.h"

namespace {

namespace fs = std::filesystem;
using builder_test::BuilderBuild;
using builder_test::ReadFile;
using builder_test::WriteFile;

// Checks VerifyInstaller and the verify command from two sides. The first test builds an
// installer, expects it to match its own payload folder, then makes one change at a time in a copy
// of that folder and expects exactly one difference naming it, before running the command itself.
// The second test passes no folder and damages the installer's bytes instead, so each fault must
// be found in the file alone.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST_F(BuilderBuild, VerifyComparesTheInstallerWithItsFolder) {
  // "plumless" and "buckeroo" have the same CRC-32, and so does any text with
  // one put in place of the other.
  WriteFile(options_.payload / "crc.txt", "a plumless line\n");
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  builder::VerifyFindings same = builder::VerifyInstaller(options_.out, options_.payload);
  EXPECT_TRUE(same.Ok()) << Joined(same.differences);
  EXPECT_NE(Joined(same.passed).find("payload: matches"), std::string::npos) << Joined(same.passed);
  EXPECT_NE(Joined(same.passed).find("signature: none"), std::string::npos) << Joined(same.passed);

  struct Case {
    const char* what;
    std::function<void(const fs::path& payload)> change;
    const char* difference;
  };
  const Case cases[] = {
      {"a file added", [](const fs::path& p) { WriteFile(p / "bin/new.txt", "x"); },
       "missing from the installer: bin/new.txt"},
      {"a file removed", [](const fs::path& p) { fs::remove(p / "readme.txt"); },
       "in the installer but not in the folder: readme.txt"},
      {"a size changed", [](const fs::path& p) { WriteFile(p / "readme.txt", "short"); },
       "readme.txt: 5 bytes in the folder, 20 in the installer"},
      {"same size, other bytes", [](const fs::path& p) { WriteFile(p / "readme.txt", "Korvane Render NODE\n"); },
       "readme.txt: the content differs (same size)"},
      // Before, contents were compared by CRC-32 alone, and this one matched.
      {"same size and CRC-32, other bytes", [](const fs::path& p) { WriteFile(p / "crc.txt", "a buckeroo line\n"); },
       "crc.txt: the content differs (same size); compared by SHA-256"},
      {"an empty file now holds data", [](const fs::path& p) { WriteFile(p / "bin/empty.dat", "data"); },
       "bin/empty.dat: 4 bytes in the folder, 0 in the installer"},
      {"a folder became a file", [](const fs::path& p) {
         fs::remove(p / "cache/empty");
         WriteFile(p / "cache/empty", "");
       }, "cache/empty: a file in"},
  };
  for (const Case& c : cases) {
    fs::path copy = scratch_ / "copy";
    fs::remove_all(copy);
    fs::copy(options_.payload, copy, fs::copy_options::recursive);
    c.change(copy);
    builder::VerifyFindings found = builder::VerifyInstaller(options_.out, copy);
    ASSERT_EQ(found.differences.size(), 1u) << c.what << "\n" << Joined(found.differences);
    EXPECT_NE(found.differences[0].find(c.difference), std::string::npos) << c.what << ": " << found.differences[0];
  }

  // The command: exit 0 when all match, 1 with the differences named.
  std::string output;
  EXPECT_EQ(builder_test::RunBuilder({"verify", "--payload", options_.payload.string(), options_.out.string()}, &output,
                                     scratch_ / "run.txt"),
            0)
      << output;
  EXPECT_NE(output.find("verify: ok"), std::string::npos) << output;
  EXPECT_EQ(builder_test::RunBuilder({"verify", "--payload", (scratch_ / "copy").string(), options_.out.string()},
                                     &output, scratch_ / "run.txt"),
            1)
      << output;
  // (Windows writes its line ends as \r\n.)
  EXPECT_NE(output.find("verify: 1 difference"), std::string::npos) << output;
  EXPECT_NE(output.find("  cache/empty: a file in"), std::string::npos) << output;
}

TEST_F(BuilderBuild, VerifyNamesFaultsOfTheInstallerItself) {
  options_.config.clear();
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  const std::string good = ReadFile(options_.out);
  const size_t archive = ReadFile(options_.stub).size();
  const uint32_t pe = builder::Get32(good, 0x3C);
  const size_t security = pe + 24 + 112 + 4 * 8;  // PE32+: data directory 4
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    const char* difference;
  };
  const Case cases[] = {
      {"packed data changed", [&](std::string* f) { (*f)[archive + 32 + 12] ^= 0x55; }, "archive: "},
      {"no archive", [&](std::string* f) { f->resize(archive); }, "layout: "},
      {"a signature entry pointing past the end",
       [&](std::string* f) {
         std::string entry("\x00\x00\x00\x7f\x10\x00\x00\x00", 8);
         f->replace(security, 8, entry);
       },
       "signature: the security directory points outside the file"},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    c.damage(&damaged);
    WriteFile(scratch_ / "damaged.exe", damaged);
    builder::VerifyFindings found = builder::VerifyInstaller(scratch_ / "damaged.exe", fs::path());
    ASSERT_FALSE(found.Ok()) << c.what;
    EXPECT_EQ(found.differences[0].compare(0, strlen(c.difference), c.difference), 0)
        << c.what << ": " << found.differences[0];
  }
}

// verify takes the build's --exclude, --files and --dereference, so an
// installer built with them can be compared with its folder: without them the
// folder holds more than the installer. Before, verify refused the options.
TEST_F(BuilderBuild, VerifyChoosesFromTheFolderAsTheBuildDid) {
  WriteFile(scratch_ / "files.txt", "readme.txt\nbin/node.exe\n");
  struct Case {
    const char* name;
    std::function<void(builder::PayloadChoice&)> choose;
    const char* differenceWithout;
  };
  std::vector<Case> cases = {
      {"--exclude", [](builder::PayloadChoice& c) { c.exclude = {"*.dat", "cache/"}; },
       "missing from the installer: bin/empty.dat"},
      {"--files", [&](builder::PayloadChoice& c) { c.fileList = scratch_ / "files.txt"; },
       "missing from the installer: bin/empty.dat"},
  };
#ifndef _WIN32
  fs::create_directories(scratch_ / "elsewhere");
  WriteFile(scratch_ / "elsewhere/linked.txt", "reached through a link\n");
  cases.push_back({"--dereference", [&](builder::PayloadChoice& c) {
                     fs::create_directory_symlink(scratch_ / "elsewhere", options_.payload / "linked");
                     c.followLinks = true;
                   }, "linked"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder::BuildOptions options = options_;
    c.choose(options.choice);
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(builder_test::BuildInstaller(options, &error, &notes)) << error;
    builder::VerifyOptions verify(options.payload);
    builder::VerifyFindings without = builder::VerifyInstaller(options.out, verify);
    EXPECT_FALSE(without.Ok());
    EXPECT_NE(Joined(without.differences).find(c.differenceWithout), std::string::npos) << Joined(without.differences);
    verify.choice = options.choice;
    builder::VerifyFindings with = builder::VerifyInstaller(options.out, verify);
    EXPECT_TRUE(with.Ok()) << Joined(with.differences);
    std::error_code ec;
    fs::remove(options_.payload / "linked", ec);
  }
}

#ifndef _WIN32
void SetCertFile(const char* file) {
  if (file) setenv("SSL_CERT_FILE", file, 1);
  else unsetenv("SSL_CERT_FILE");
}

// verify checks what a signature vouches for: the Authenticode digest
// recomputed from the file (a config block edited in place after signing,
// the stub would run another program), nothing after the certificate table,
// the signer's own signature (a digest forged to match the changed file), and
// whether this machine trusts the signer: a CI job's test certificate passes
// with a note, --strict refuses it. Before, each changed file passed as "a
// PKCS#7 certificate table inside the file", and verify ok.
TEST_F(BuilderBuild, VerifyChecksTheSignatureAgainstTheFile) {
  fs::path cert = scratch_ / "cert.pem", key = scratch_ / "key.pem";
  ASSERT_EQ(builder::RunProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                            "/CN=Gate Test Signer", "-addext", "extendedKeyUsage=codeSigning",
                                            "-keyout", key.string(), "-out", cert.string()}),
            0);
  WriteFile(options_.config, "Title=\"Korvane\"\nRunProgram=\"bin\\app.exe\"\nDirectory=\"\"\n");
  options_.signing.cert = cert;
  options_.signing.key = key;
  options_.strict = false;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  const std::string good = ReadFile(options_.out);
  auto editConfig = [](std::string* f) {
    size_t at = f->find("bin\\app.exe");
    ASSERT_NE(at, std::string::npos);
    f->replace(at, 11, "bin\\evl.exe");
  };
  struct Case {
    const char* name;
    std::function<void(std::string*)> change;  // null: as signed
    bool strict;
    const char* certFile;   // SSL_CERT_FILE: the machine's trusted certificates
    const char* state;
    const char* has;        // in a difference, or in a note when ok
    bool ok;
  };
  const std::string certPath = cert.string();
  const Case cases[] = {
      {"as signed, a test certificate", nullptr, false, nullptr, "untrusted",
       "signed by CN=Gate Test Signer, a certificate this machine does not trust", true},
      {"as signed, --strict", nullptr, true, nullptr, "untrusted", "--strict requires a signer this machine trusts",
       false},
      {"as signed, the machine trusts the signer", nullptr, true, certPath.c_str(), "trusted", nullptr, true},
      {"the config changed in place", editConfig, false, nullptr, "bad",
       "the file's Authenticode digest differs from the one the signature holds", false},
      {"bytes appended", [](std::string* f) { *f += "appended"; }, false, nullptr, "bad",
       "8 bytes after the certificate table", false},
      {"the config changed and the digest forged to match",
       [&](std::string* f) {
         WriteFile(scratch_ / "forged.exe", *f);
         builder::CertificateTable table;
         std::string why, before, after;
         ASSERT_TRUE(builder::FindCertificateTable(scratch_ / "forged.exe", &table, &why)) << why;
         ASSERT_TRUE(builder::ImageDigestSha256(scratch_ / "forged.exe", table, &before));
         editConfig(f);
         WriteFile(scratch_ / "forged.exe", *f);
         ASSERT_TRUE(builder::ImageDigestSha256(scratch_ / "forged.exe", table, &after));
         size_t at = f->find(before, table.offset);
         ASSERT_NE(at, std::string::npos);
         f->replace(at, after.size(), after);
       },
       false, nullptr, "bad", "the signature does not verify (OpenSSL's library", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    if (c.change) c.change(&bytes);
    WriteFile(scratch_ / "checked.exe", bytes);
    builder::VerifyOptions options;
    options.strict = c.strict;
    SetCertFile(c.certFile);
    builder::VerifyFindings found = builder::VerifyInstaller(scratch_ / "checked.exe", options);
    SetCertFile(nullptr);
    EXPECT_EQ(found.Ok(), c.ok) << Joined(found.differences);
    EXPECT_EQ(found.signatureState, c.state);
    std::string said = Joined(c.ok ? found.notes : found.differences);
    if (c.has) EXPECT_NE(said.find(c.has), std::string::npos) << said;
    else EXPECT_EQ(said, "");
  }

  // The command's JSON, for a release script.
  std::string output;
  EXPECT_EQ(builder_test::RunBuilder({"verify", "--json", "--payload", options_.payload.string(),
                                      options_.out.string()},
                                     &output, scratch_ / "run.txt"),
            0)
      << output;
  EXPECT_NE(output.find("\"ok\": true"), std::string::npos) << output;
  EXPECT_NE(output.find("\"signature\": {\"state\": \"untrusted\", \"signer\": \"CN=Gate Test Signer\""),
            std::string::npos)
      << output;
  EXPECT_EQ(builder_test::RunBuilder({"verify", "--strict", options_.out.string()}, &output, scratch_ / "run.txt"), 1)
      << output;
}
#endif

}  // namespace
