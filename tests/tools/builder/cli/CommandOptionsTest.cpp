// The builder's command line: the table-driven parser's syntax and usage
// errors, and the exit codes of the real executable.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/cli/CommandOptions.h"
#include "tools/builder/cli/OptionParser.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/support/Text.h"

namespace {

using builder::Invocation;

// Feeds command lines to the builder's parser and checks three things: whether each line is
// accepted, where its values end up, and which exit code the real executable returns. Most tests
// are tables of one-line commands, which Split cuts into words and a loop then runs. The parser
// tests call ParseCommandLine or ParseOptions in this process, while the last test starts the
// builder and reads its output. Split cuts at spaces, drops empty words and knows no quoting, so a
// value in these tables cannot hold a space, and an empty line becomes an empty word list.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

TEST(BuilderOptions, AcceptsBothValueFormsAndRefusesWhatScriptsGetWrong) {
  struct Case {
    const char* line;
    const char* errorHas;  // null: accepted
  };
  const Case cases[] = {
      {"build --stub s.exe --payload p --out o.exe", nullptr},
      {"build --stub=s.exe --payload=p -o o.exe --config c.txt", nullptr},
      {"build --stub s.exe --payload p --out o.exe --sign cert.pem key.pem", nullptr},
      {"build --stub s.exe --payload p --out o.exe --sign=cert.pem key.pem", nullptr},
      {"build --stub s.exe --payload p --out o.exe --verbose", nullptr},
      {"build --stub s.exe --payload p --out o.exe --version-info CompanyName=Zeta --version-info FileVersion=1.2.3.4",
       nullptr},
      {"build --stub s.exe --payload p --out o.exe --version-info Comments=x", "KEY one of FileVersion, ProductVersion"},
      {"build --stub s.exe --payload p --out o.exe --version-info CompanyName", "got \"CompanyName\""},
      {"list --json x.exe", nullptr},
      {"list -- -odd-name.exe", nullptr},
      {"build --help", nullptr},
      {"--version", nullptr},
      {"", "no command given"},
      {"make --out o.exe", "unknown command make"},
      {"build --stub s.exe --payload p --out o.exe --frob", "unknown option --frob"},
      {"build --stub s.exe --payload p --out o.exe --frob=1", "unknown option --frob"},
      {"build --stub s.exe --payload p --out o.exe --out other.exe", "--out is given more than once"},
      {"build --stub s.exe --payload p --out=o.exe -o other.exe", "--out is given more than once"},
      {"build --stub s.exe --payload p --out", "--out needs a value"},
      {"build --stub s.exe --payload p --out o.exe --sign cert.pem", "--sign needs 2 values"},
      {"build --stub= --payload p --out o.exe", "--stub: an empty path"},
      {"build --stub s.exe --payload p --out o.exe --quiet=yes", "--quiet takes no value"},
      {"build --stub s.exe --payload p --out o.exe -q -v", "--verbose: cannot go with --quiet (given before)"},
      {"build --stub s.exe --payload p --out o.exe --quiet --quiet", "--quiet is given more than once"},
      {"build --stub s.exe --payload p", "build needs --payload and --out"},
      {"build --payload p --out o.exe", nullptr},
      {"build --stub s.exe --payload p --out o.exe extra", "build takes no operand (extra)"},
      {"build --stub s.exe --payload p --out o.exe --json", "--json does not belong to this command"},
      {"list --stub s.exe x.exe", "--stub does not belong to this command"},
      {"list a.exe b.exe", "list needs exactly one installer file"},
      {"verify", "verify needs exactly one installer file"},
      {"check --config c.txt --json", "the option --json does not belong to this command"},
      {"verify --exclude *.pdb a.exe", "give --payload too"},
      {"verify --payload p --exclude *.pdb --files f.txt --dereference --json --strict a.exe", nullptr},
      {"list", "list needs exactly one installer file"},
      {"build --payload p --out o.exe --sign-timeout 0", "not a number of seconds from 1"},
      {"build --payload p --out o.exe --sign-timeout 5m", "not a number of seconds from 1"},
      {"build --payload p --out o.exe --timestamp=", "--timestamp: an empty URL"},
      {"build --payload p --out o.exe --sign c k --timestamp timestamp.example", "not an http:// or https:// URL"},
      // No silent mismatch: a value the build would drop or override is refused here.
      {"build --payload p --out o.exe --version-info FileVersion=1.0.0.1 --version-info FileVersion=1.0.0.2",
       "--version-info: FileVersion is given twice (\"1.0.0.1\" and \"1.0.0.2\")"},
      {"build --payload p --out o.exe --execution-level admin", "--execution-level: LEVEL is asInvoker"},
      {"build --payload p --out o.exe --execution-level requireadministrator", "not \"requireadministrator\""},
      {"build --payload p --out o.exe --sign-timeout 60", "--sign-timeout and the password options need --sign"},
      {"build --payload p --out o.exe --sign-password-env PW", "need --sign, --sign-pfx or --sign-command"},
      {"build --payload p --out o.exe --sign c k --sign-pfx x.pfx", "either --sign CERT KEY or --sign-pfx"},
      {"build --payload p --out o.exe --sign-command sign.sh", "needs a template with {file}"},
      {"build --payload p --out o.exe --sign-command=", "--sign-command: an empty value"},
      {"build --payload p --out o.exe --sign-pfx x.pfx --sign-password-env= ", "--sign-password-env: an empty value"},
      {"build --payload p --out o.exe --sign-pfx x.pfx --sign-password-env PW --sign-password-file f",
       "either by --sign-password-env or by --sign-password-file"},
      {"build --payload p --out o.exe --sign-pfx x.pfx --sign-password-env PW --sign-timeout 60", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Invocation inv;
    builder::Diagnostics d;
    bool ok = builder::ParseCommandLine(Split(c.line), &inv, &d);
    const std::string& error = d.FirstError();
    if (!c.errorHas) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
    }
  }
}

TEST(BuilderOptions, ValuesLandWhereTheCommandReadsThem) {
  Invocation inv;
  builder::Diagnostics d;
  ASSERT_TRUE(builder::ParseCommandLine(
      Split("build --stub=s.exe --payload p --config c.txt -o o.exe --sign cert.pem key.pem -q"), &inv, &d))
      << d.FirstError();
  EXPECT_EQ(inv.command, builder::kCommandBuild);
  EXPECT_EQ(builder::PathToUtf8(inv.build.stub), "s.exe");
  EXPECT_EQ(builder::PathToUtf8(inv.build.payload), "p");
  EXPECT_EQ(builder::PathToUtf8(inv.build.config), "c.txt");
  EXPECT_EQ(builder::PathToUtf8(inv.build.out), "o.exe");
  EXPECT_EQ(builder::PathToUtf8(inv.build.signing.cert), "cert.pem");
  EXPECT_EQ(builder::PathToUtf8(inv.build.signing.key), "key.pem");
  EXPECT_EQ(inv.verbosity, builder::Verbosity::Quiet);
  ASSERT_TRUE(builder::ParseCommandLine(
      Split("build --stub s --payload p --out o --icon i.ico --manifest m.xml --execution-level asInvoker "
            "--version-info ProductName=a=b --version-info LegalCopyright= --sign-pfx c.pfx --sign-password-env PW "
            "--timestamp http://ts --timestamp http://ts2 --sign-timeout 42 --mtime 1700000000 "
            "--sign-description D --sign-url http://u"),
      &inv, &d))
      << d.FirstError();
  EXPECT_EQ(builder::PathToUtf8(inv.build.branding.icon), "i.ico");
  EXPECT_EQ(builder::PathToUtf8(inv.build.branding.manifest), "m.xml");
  EXPECT_EQ(inv.build.branding.executionLevel, "asInvoker");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(inv.build.branding.versionInfo, (Pairs{{"ProductName", "a=b"}, {"LegalCopyright", ""}}));
  EXPECT_EQ(builder::PathToUtf8(inv.build.signing.pfx), "c.pfx");
  EXPECT_EQ(inv.build.signing.passwordEnv, "PW");
  EXPECT_EQ(inv.build.signing.timestampUrls, (std::vector<std::string>{"http://ts", "http://ts2"}));
  EXPECT_EQ(inv.build.signing.timeoutSeconds, 42u);
  EXPECT_EQ(inv.build.signing.signingTime, 1700000000);
  EXPECT_EQ(inv.build.signing.description, "D");
  EXPECT_EQ(inv.build.signing.url, "http://u");
  // A value may itself start with a dash or hold "=": it is taken as it stands.
  ASSERT_TRUE(builder::ParseCommandLine(Split("build --stub -s.exe --payload a=b --out=x=y.exe"), &inv, &d))
      << d.FirstError();
  EXPECT_EQ(builder::PathToUtf8(inv.build.stub), "-s.exe");
  EXPECT_EQ(builder::PathToUtf8(inv.build.payload), "a=b");
  EXPECT_EQ(builder::PathToUtf8(inv.build.out), "x=y.exe");
  ASSERT_TRUE(builder::ParseCommandLine(Split("list --json -- -odd.exe"), &inv, &d)) << d.FirstError();
  EXPECT_TRUE(inv.json);
  EXPECT_EQ(builder::PathToUtf8(inv.installer), "-odd.exe");
}

// Every number option reads decimal digits the same way, up to its own limit.
TEST(BuilderOptions, OneReadingForEveryNumber) {
  struct Option {
    const char* name;
    uint64_t largest;
    uint64_t (*read)(const Invocation&);
  };
  const Option options[] = {
      {"--level", 9, [](const Invocation& inv) { return uint64_t(inv.build.compression.level); }},
      {"--threads", 256, [](const Invocation& inv) { return uint64_t(inv.build.compression.threads); }},
      {"--sign-timeout", 999999, [](const Invocation& inv) { return uint64_t(inv.build.signing.timeoutSeconds); }},
      {"--mtime", 999999999999, [](const Invocation& inv) { return uint64_t(inv.build.signing.signingTime); }},
  };
  for (const Option& option : options) {
    const std::string largest = std::to_string(option.largest);
    struct Form {
      std::string text;
      bool ok;
      uint64_t value;
    };
    const Form forms[] = {
        {"7", true, 7},        {"0007", true, 7},          {largest, true, option.largest},
        {"+7", false, 0},      {"-7", false, 0},           {" 7", false, 0},
        {"7 ", false, 0},      {"7.0", false, 0},          {"0x7", false, 0},
        {"", false, 0},        {largest + "0", false, 0},  {"99999999999999999999999", false, 0},
    };
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(option.name) + " \"" + form.text + "\"");
      std::vector<std::string> args = {"build", "--payload", "p", "--out", "o.exe", option.name, form.text};
      if (std::string(option.name) == "--sign-timeout") args.insert(args.end(), {"--sign", "c", "k"});
      Invocation inv;
      builder::Diagnostics d;
      ASSERT_EQ(builder::ParseCommandLine(args, &inv, &d), form.ok) << d.FirstError();
      if (form.ok) {
        EXPECT_EQ(option.read(inv), form.value);
      } else {
        EXPECT_EQ(d.FirstError().compare(0, strlen(option.name) + 2, std::string(option.name) + ": "), 0)
            << d.FirstError();
      }
    }
  }
}

// Options declared repeatable collect every occurrence, in order.
TEST(BuilderOptions, RepeatableOptionsKeepEveryOccurrence) {
  struct Target {
    std::vector<std::string> pairs;
  };
  const std::vector<builder::OptionSpec<Target>> table = {
      {"--pair", 0, 1, "KEY=VALUE", true, 1, "a pair",
       [](Target& t, const std::vector<std::string>& v, builder::Diagnostics*) {
         t.pairs.push_back(v[0]);
         return true;
       }},
      {"--level", 0, 1, "N", false, 1, "a level",
       [](Target&, const std::vector<std::string>& v, builder::Diagnostics* d) {
         return v[0] == "1" || d->Error("not a level: " + v[0]);
       }},
  };
  Target target;
  std::vector<std::string> operands;
  builder::Diagnostics accepted, refused;
  ASSERT_TRUE(builder::ParseOptions(table, 1, {"--pair", "A=1", "x", "--pair=B=2", "--level", "1"}, target, &operands,
                                    &accepted))
      << accepted.FirstError();
  EXPECT_EQ(target.pairs, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(operands, std::vector<std::string>{"x"});
  EXPECT_FALSE(builder::ParseOptions(table, 1, {"--level", "7"}, target, &operands, &refused));
  EXPECT_EQ(refused.FirstError(), "--level: not a level: 7");
  std::string help = builder::RenderHelpText({builder::RowsBlock("options", builder::OptionRowsFor(table, 1), true)});
  EXPECT_NE(help.find("--pair KEY=VALUE  a pair"), std::string::npos) << help;
}

TEST(BuilderOptions, ExecutableExitCodes) {
  builder_test::ScratchFolder scratch;
  struct Case {
    const char* line;
    int code;
    const char* outputHas;
  };
  const Case cases[] = {
      {"--help", 0, "exit codes:"},
      {"build --help", 0, "--payload DIR"},
      {"--version", 0, "installer-builder "},
      {"build --stub s.exe", 2, "build needs --payload and --out"},
      // The build tree has no installed stub beside the builder: the error names where it looked.
      {"build --payload p --out o.exe", 1, "there is no stub where an installed builder keeps it ("},
      {"build --frob", 2, "unknown option --frob"},
      {"list", 2, "installer-builder --help shows the usage"},
      {"list missing.exe", 1, "error: cannot open"},
      {"build --payload p --out o.exe --execution-level admin", 2, "--execution-level: LEVEL is asInvoker"},
      {"build --payload p --out o.exe --version-info ProductName=a --version-info ProductName=b", 2, "given twice"},
      {"build --payload p --out o.exe --timestamp http://ts", 2, "need --sign"},
      {"build --payload p --out o.exe --sign c.pem k.pem --timestamp http://ts/ --timestamp http://b/ "
       "--timestamp http://ts/",
       2, "--timestamp http://ts/ is given twice"},
      {"build --payload p --out o.exe --segment-size 512K", 2,
       "--segment-size: a segment size is 0 (no segments) or 1M to 4G, not 512K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string output;
    EXPECT_EQ(builder_test::RunBuilder(Split(c.line), &output, scratch / "output.txt"), c.code);
    EXPECT_NE(output.find(c.outputHas), std::string::npos) << output;
  }
}

}  // namespace
