// installer-builder check and response files, run as the real executable:
// what a CI step sees is its exit code and its message.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/cli/CommandOptions.h"

namespace {

class BuilderCheckCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    builder_test::WriteFile(scratch_ / "payload/setup.exe", "x");
    builder_test::WriteFile(scratch_ / "payload/readme.txt", "x");
    builder_test::WriteFile(scratch_ / "good.txt", "Title=\"${PRODUCT} ${VERSION}\"\nRunProgram=\"setup.exe\"\n");
    builder_test::WriteFile(scratch_ / "bad.txt", "Title=\"a\"\n\nProgress \"no\"\n");
    builder_test::WriteFile(scratch_ / "other.txt", "RunProgram=\"other.exe\"\n");
    builder_test::WriteFile(scratch_ / "args.rsp",
                            "check\r\n--config\r\n" + Path("good.txt") + "\r\n\r\n--define\r\nPRODUCT=Korvane Node\r\n");
  }

  std::string Path(const char* name) const { return (scratch_ / name).string(); }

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
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    std::string output;
    EXPECT_EQ(builder_test::RunBuilder(c.args, &output, scratch_ / "output.txt"), c.code) << output;
    EXPECT_NE(output.find(c.outputHas), std::string::npos) << output;
  }
}

// A response file is read once: a line naming another one stays an argument.
TEST_F(BuilderCheckCommand, ResponseFilesAreNotNested) {
  builder_test::WriteFile(scratch_ / "outer.rsp", "@" + Path("args.rsp") + "\n");
  builder::Invocation inv;
  builder::Diagnostics nested, plain;
  EXPECT_FALSE(builder::ParseCommandLine({"@" + Path("outer.rsp")}, &inv, &nested));
  EXPECT_NE(nested.FirstError().find("unknown command @"), std::string::npos) << nested.FirstError();
  ASSERT_TRUE(builder::ParseCommandLine({"@" + Path("args.rsp"), "--define", "VERSION=2"}, &inv, &plain))
      << plain.FirstError();
  EXPECT_EQ(inv.command, builder::kCommandCheck);
  EXPECT_EQ(inv.build.defines, (builder::ConfigDefines{{"PRODUCT", "Korvane Node"}, {"VERSION", "2"}}));
}

}  // namespace
