// installer-builder check and response files, run as the real executable:
// what a CI step sees is its exit code and its message.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/cli/CommandOptions.h"

namespace {

class BuilderCheckCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    builder_test::WriteFile(scratch_ / "payload/setup.exe", "x");
    builder_test::WriteFile(scratch_ / "payload/readme.txt", "x");
    // Two variables, so a run that defines only PRODUCT must still fail, naming VERSION.
    builder_test::WriteFile(scratch_ / "good.txt", "Title=\"${PRODUCT} ${VERSION}\"\nRunProgram=\"setup.exe\"\n");
    builder_test::WriteFile(scratch_ / "bad.txt", "Title=\"a\"\n\nProgress \"no\"\n");
    builder_test::WriteFile(scratch_ / "other.txt", "RunProgram=\"other.exe\"\n");
    // Windows line ends and an empty line, neither of which may end up in an argument. PRODUCT is
    // defined here but VERSION is not, so the same file serves a passing case, with VERSION added
    // after it, and a failing one.
    builder_test::WriteFile(scratch_ / "args.rsp",
                            "check\r\n--config\r\n" + Path("good.txt") + "\r\n\r\n--define\r\nPRODUCT=Korvane Node\r\n");
  }

  std::string Path(const char* name) const { return (scratch_ / name).string(); }

  static std::string Line(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    return line;
  }
  // The builder's output, its exit code checked.
  std::string RunExpecting(const std::vector<std::string>& args, int code) {
    std::string output;
    EXPECT_EQ(builder_test::RunBuilder(args, &output, scratch_ / "output.txt"), code) << output;
    return output;
  }

  builder_test::ScratchFolder scratch_;
};

TEST_F(BuilderCheckCommand, ExitCodesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* outputHas;
  };
  const std::string good = Path("good.txt"), payload = Path("payload");
  const Case cases[] = {
      {{"check", "--config", good, "--define", "PRODUCT=K", "--define=VERSION=1"}, 0, "no fault found"},
      {{"check", "--config", good, "--define", "PRODUCT=K", "--define", "VERSION=1", "--payload", payload}, 0,
       "the launch checked against"},
      {{"check", "--config", good, "--define", "PRODUCT=K"}, 1, "good.txt:1: ${VERSION} is not defined"},
      {{"check", "--config", Path("bad.txt")}, 1, "bad.txt:3: expected \"=\" after the key \"Progress\""},
      {{"check", "--config", Path("other.txt"), "--payload", payload}, 0, "warning: RunProgram runs \"other.exe\""},
      {{"check", "--config", Path("other.txt"), "--payload", payload, "--strict"}, 1, "(an error with --strict)"},
      {{"check", "--config", Path("other.txt"), "--payload", payload, "--exclude", "setup.exe"}, 0, "warning"},
      {{"check", "--config", Path("other.txt"), "--payload", payload, "--exclude", "*"}, 1, "holds no files"},
      {{"check", "--config", Path("missing.txt")}, 1, "cannot read"},
      {{"check", "--payload", payload}, 2, "check needs --config"},
      {{"check", "--config", good, "--exclude", "*.pdb"}, 2, "give --payload too"},
      {{"check", "--config", good, "--out", "x.exe"}, 2, "--out does not belong to this command"},
      {{"build", "--payload", payload, "--out", "x.exe", "--define", "A=1"}, 2, "--define needs --config"},
      {{"build", "--payload", payload, "--out", "x.exe", "--exclude", "a//b"}, 2, "an empty component"},
      // Response files: one argument a line, a value with blanks kept whole.
      {{"@" + Path("args.rsp"), "--define", "VERSION=2"}, 0, "no fault found"},
      {{"@" + Path("args.rsp")}, 1, "${VERSION} is not defined"},
      {{"@" + Path("none.rsp")}, 2, "cannot read the response file"},
      {{"@@check"}, 2, "unknown command @check"},
      {{"list", "--", "@" + Path("args.rsp")}, 1, "cannot open"},  // after "--" taken as it stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.args));
    std::string output = RunExpecting(c.args, c.code);
    EXPECT_NE(output.find(c.outputHas), std::string::npos) << output;
  }
}

// A response file is read once: a line naming another one stays an argument.
TEST_F(BuilderCheckCommand, ResponseFilesAreNotNested) {
  builder_test::WriteFile(scratch_ / "outer.rsp", "@" + Path("args.rsp") + "\n");
  builder::Invocation inv;
  builder::Diagnostics nested, plain;
  EXPECT_FALSE(builder::ParseCommandLine({"@" + Path("outer.rsp")}, &inv, &nested));
  EXPECT_NE(nested.FirstError().find("in a response file is taken as it stands: a response file is not read inside "
                                     "another"),
            std::string::npos)
      << nested.FirstError();
  ASSERT_TRUE(builder::ParseCommandLine({"@" + Path("args.rsp"), "--define", "VERSION=2"}, &inv, &plain))
      << plain.FirstError();
  EXPECT_EQ(inv.command, builder::kCommandCheck);
  EXPECT_EQ(inv.build.defines, (builder::ConfigDefines{{"PRODUCT", "Korvane Node"}, {"VERSION", "2"}}));
}

// What a user reads: each thing said once, in its own words, every problem
// named, a path's kind and a count's number said as they are.
TEST_F(BuilderCheckCommand, TextsSayWhatIsWrongOnceAndPlainly) {
  builder_test::WriteFile(scratch_ / "stub.exe", builder_test::FakeStub());
  builder_test::WriteFile(scratch_ / "one/setup.exe", "x");
  builder_test::WriteFile(scratch_ / "nested.rsp", "check\n--config\n" + Path("good.txt") + "\n@" + Path("args.rsp") + "\n");
  builder_test::WriteFile(scratch_ / "open.txt", "Title=\"abc\nProgress=\"no\"\n");
  builder_test::WriteFile(scratch_ / "doubts.txt", "Colour=\"red\"\nProgress=\"off\"\nRunProgram=\"other.exe\"\n");
  const std::string payload = Path("payload"), out = Path("out.exe");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> outputHas;
    const char* once;  // said exactly once, or null
  };
  const Case cases[] = {
      {{"build", "--payload", payload, "--out", out, "--version-info", "Foo"}, 2,
       {"--version-info: KEY=VALUE expected, KEY one of FileVersion"}, "--version-info"},
      {{"build", "--payload", payload, "--out", out, "--define", "1X=2"}, 2, {"--define: NAME=VALUE expected"},
       "--define"},
      {{"build", "--payload", payload, "--out", out, "-q", "--verbose"}, 2,
       {"--verbose: cannot go with --quiet (given before)"}, "--verbose"},
      {{"list", payload}, 1, {"\"" + payload + "\" is a folder, not an installer file"}, nullptr},
#ifndef _WIN32
      // A path in a sentence is quoted: its trailing blank shows (Windows drops the blank).
      {{"build", "--stub", Path("stub.exe") + " ", "--payload", payload, "--out", out}, 1,
       {"cannot read \"" + Path("stub.exe") + " \": "}, nullptr},
#endif
      {{"@" + Path("nested.rsp")}, 2, {"@" + Path("args.rsp") + " in a response file is taken as it stands"}, nullptr},
      {{"check", "--config", Path("open.txt")}, 1,
       {"open.txt:1: the value of \"Title\" has no closing double quote on its line; it runs on to line 2"}, nullptr},
      {{"check", "--strict", "--config", Path("doubts.txt"), "--payload", payload}, 1,
       {"unknown key \"Colour\"", "Progress=\"off\"", "RunProgram runs \"other.exe\""}, nullptr},
      {{"build", "--strict", "--stub", Path("stub.exe"), "--config", Path("doubts.txt"), "--payload", payload, "--out",
        Path("strict.exe")},
       1, {"unknown key \"Colour\"", "Progress=\"off\"", "RunProgram runs \"other.exe\""}, nullptr},
      {{"build", "--stub", Path("stub.exe"), "--payload", payload, "--out", out, "--sign-command", "./none/sign {file}"},
       1, {"cannot find the signing command ./none/sign (no such file)"}, nullptr},
      {{"build", "--stub", Path("stub.exe"), "--payload", payload, "--out", out, "--sign-command",
        "no-such-signer-here {file}"},
       1, {"cannot find the signing command no-such-signer-here on PATH"}, nullptr},
      {{"build", "--stub", Path("stub.exe"), "--payload", Path("one"), "--out", out}, 0,
       {"1 file (0 x86 executables behind BCJ), 0 folders, 1 byte of data", "  in 1 compression unit;"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.args));
    std::string output = RunExpecting(c.args, c.code);
    for (const std::string& has : c.outputHas) EXPECT_NE(output.find(has), std::string::npos) << has << "\n" << output;
    if (c.once) {
      size_t first = output.find(c.once);
      EXPECT_EQ(output.find(c.once, first + 1), std::string::npos) << output;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path("strict.exe")));
}

// Each command's options say what they do for that command.
TEST(BuilderHelp, EachCommandsOptionsInItsOwnWords) {
  const std::string help = builder::HelpText();
  auto section = [&](const std::string& title) {
    size_t start = help.find(title + " options:\n");
    size_t end = help.find("\n\n", start);
    return start == std::string::npos ? std::string() : help.substr(start, end - start);
  };
  auto row = [](const std::string& text, const std::string& option) {
    size_t at = text.find(" " + option + " ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  const std::string build = section("build"), check = section("check"), verify = section("verify");
  for (const std::string& r : {row(check, "--payload"), row(check, "--config"), row(verify, "--payload")}) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(r.empty());
    EXPECT_EQ(r.find("build;"), std::string::npos);
    EXPECT_EQ(r.find("verify"), std::string::npos);
    EXPECT_EQ(r.find("required by"), std::string::npos);
    EXPECT_EQ(r.find("extracts"), std::string::npos);
  }
  EXPECT_NE(row(verify, "--payload").find("must hold exactly"), std::string::npos);
  EXPECT_NE(row(build, "--threads").find("segments compressed at once, 1 to 256, or 0 for one per processor the process"),
            std::string::npos);
  EXPECT_NE(row(build, "--quiet").find("warnings"), std::string::npos) << build;
  // A row shared by sections of different widths continues at each one's column.
  for (const std::string& text : {build, check}) {
    size_t at = text.find("--strict");
    size_t column = text.find("doubts", at) - text.rfind('\n', at) - 1;
    size_t next = text.find('\n', at) + 1;
    EXPECT_EQ(text.find_first_not_of(' ', next) - next, column) << text;
  }
}

}  // namespace
