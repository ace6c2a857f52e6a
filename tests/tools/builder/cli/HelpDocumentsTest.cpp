// The man page and the bash completion made from a help text: the shapes of
// the help text they read (wrapped rows, options without a short name, prose,
// a table that is not rows) and what troff or bash would misread.
#include <gtest/gtest.h>

#include "tools/builder/cli/HelpDocuments.h"

namespace {

const char kHelp[] =
    "usage:\n"
    "  tool build [--stub STUB.exe] --payload DIR --out FILE.exe [options]\n"
    "  tool list [--json] FILE.exe\n"
    "  tool --help\n"
    "\n"
    "build packs DIR.\n"
    ".dots and \\back slashes stay text.\n"
    "\n"
    "build options:\n"
    "      --stub STUB.exe  the stub,\n"
    "                       on two lines\n"
    "  -o, --out FILE.exe   the output\n"
    "      --sign CERT KEY  two values\n"
    "      --level 0-9      a number\n"
    "\n"
    "list options:\n"
    "      --json  as JSON\n"
    "\n"
    "memory:\n"
    "  level 6: 94 MiB a thread\n"
    "\n"
    "exit codes:\n"
    "  0  done\n"
    "  2  usage error\n";

TEST(BuilderHelpDocuments, ManPageHasEveryRowOnceWithTroffEscapes) {
  std::string page = builder::RenderManPage(kHelp, "tool 1.2\n", "../share/tool/stub.exe");
  EXPECT_NE(page.find(".TH INSTALLER-BUILDER 1 \"\" \"tool 1.2\""), std::string::npos) << page;
  EXPECT_NE(page.find(".SH SYNOPSIS\n.nf\n\\fBtool\\fR \\fBbuild\\fR [\\fB\\-\\-stub\\fR \\fISTUB.exe\\fR]"),
            std::string::npos)
      << page;
  // Prose: a line starting with a dot would be a troff request; a backslash an escape.
  EXPECT_NE(page.find(".SH DESCRIPTION\nbuild packs DIR.\n\\&.dots and \\eback slashes"), std::string::npos) << page;
  // A wrapped row is one entry; a short name and its long name share it.
  EXPECT_NE(page.find(".SH \"BUILD OPTIONS\"\n.TP\n\\fB\\-\\-stub\\fR \\fISTUB.exe\\fR\nthe stub, on two lines\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(".TP\n\\fB\\-o\\fR, \\fB\\-\\-out\\fR \\fIFILE.exe\\fR\nthe output\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".TP\n\\fB\\-\\-sign\\fR \\fICERT\\fR \\fIKEY\\fR\ntwo values\n"), std::string::npos) << page;
  // A section whose lines are not rows is kept as it is.
  EXPECT_NE(page.find(".SH \"MEMORY\"\n.nf\n  level 6: 94 MiB a thread\n.fi\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".SH \"EXIT STATUS\"\n.TP\n\\fB0\\fR\ndone\n.TP\n\\fB2\\fR\nusage error\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("\\fI../share/tool/stub.exe\\fR"), std::string::npos) << page;
}

TEST(BuilderHelpDocuments, CompletionKnowsCommandsOptionsAndWhatTheirValuesAre) {
  std::string script = builder::RenderBashCompletion(kHelp);
  EXPECT_NE(script.find("      build|list) command="), std::string::npos) << script;
  EXPECT_NE(script.find("compgen -W \"build list --help --version\""), std::string::npos) << script;
  EXPECT_NE(script.find("\"build --stub 1\") COMPREPLY=($(compgen -f"), std::string::npos) << script;
  EXPECT_NE(script.find("\"build -o 1\"|\"build --out 1\") COMPREPLY=($(compgen -f"), std::string::npos) << script;
  EXPECT_NE(script.find("\"build --sign 2\") COMPREPLY=($(compgen -f"), std::string::npos) << script;
  EXPECT_NE(script.find("\"build --level 1\") return ;;"), std::string::npos) << script;
  EXPECT_NE(script.find("compgen -W \"--stub --out --sign --level \""), std::string::npos) << script;
  // list takes a file operand, build none.
  size_t list = script.find("    list)\n");
  ASSERT_NE(list, std::string::npos) << script;
  EXPECT_NE(script.find("[[ $cur == -* ]] || COMPREPLY+=($(compgen -f", list), std::string::npos) << script;
  EXPECT_EQ(script.find("[[ $cur == -* ]] || COMPREPLY+="), script.find("[[ $cur == -* ]] || COMPREPLY+=", list));
}

}  // namespace
