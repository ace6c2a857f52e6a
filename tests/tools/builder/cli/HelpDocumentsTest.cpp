// The man page and the bash completion rendered from help parts: the shapes
// they take (rows of several lines, options without a short name, prose, a
// section kept as it stands) and what troff or bash would misread.
#include <gtest/gtest.h>

#include "tools/builder/cli/HelpDocuments.h"

namespace {

builder::HelpParts Help() {
  return {
      builder::LinesBlock("usage", {"tool build [--stub STUB.exe] --payload DIR --out FILE.exe [options]",
                                    "tool list [--json] FILE.exe", "tool --help"}),
      builder::ProseBlock({"build packs DIR.", ".dots and \\back slashes stay text."}),
      builder::RowsBlock("build options",
                         {{0, "--stub", "STUB.exe", {"the stub,", "on two lines"}},
                          {'o', "--out", "FILE.exe", {"the output"}},
                          {0, "--sign", "CERT KEY", {"two values"}},
                          {0, "--level", "0-9", {"a number"}}},
                         true),
      builder::RowsBlock("list options", {{0, "--json", "", {"as JSON"}}}, true),
      builder::LinesBlock("memory (a title\nof two lines)", {"level 6: 94 MiB a thread"}),
      // A row of two lines outside the options is one entry too (the help
      // text's own exit codes were once kept as they stood for it).
      builder::RowsBlock("exit codes", {{0, "0", "", {"done"}}, {0, "2", "", {"usage error", "on two lines"}}}),
  };
}

TEST(BuilderHelpDocuments, ManPageHasEveryRowOnceWithTroffEscapes) {
  std::string page = builder::RenderManPage(Help(), "tool 1.2\n", "../share/tool/stub.exe");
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
  // A section whose lines are not rows is kept as it is; a title of two lines is one.
  EXPECT_NE(page.find(".SH \"MEMORY (A TITLE OF TWO LINES)\"\n.nf\n  level 6: 94 MiB a thread\n.fi\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".SH \"EXIT STATUS\"\n.TP\n\\fB0\\fR\ndone\n.TP\n\\fB2\\fR\nusage error on two lines\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("\\fI../share/tool/stub.exe\\fR"), std::string::npos) << page;
}

// The --help text: a row's later lines under its text, at the column two
// blanks after the section's widest label (or its least width), whatever
// the section; prose at the margin, blocks apart by a blank line.
TEST(BuilderHelpDocuments, HelpTextPutsLaterLinesAtTheSectionsColumn) {
  std::string text = builder::RenderHelpText(Help());
  EXPECT_NE(text.find("usage:\n  tool build [--stub STUB.exe]"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nbuild packs DIR.\n.dots and"), std::string::npos) << text;
  EXPECT_NE(text.find("build options:\n"
                      "      --stub STUB.exe  the stub,\n"
                      "                       on two lines\n"
                      "  -o, --out FILE.exe   the output\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("list options:\n      --json  as JSON\n\nmemory (a title\nof two lines):\n  level 6: 94 MiB a thread\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("exit codes:\n  0  done\n  2  usage error\n     on two lines\n"), std::string::npos) << text;
  std::string wide = builder::RenderHelpText({builder::RowsBlock("t", {{0, "a", "", {"x", "y"}}}, false, 4)});
  EXPECT_EQ(wide, "t:\n  a     x\n        y\n");
}

TEST(BuilderHelpDocuments, CompletionKnowsCommandsOptionsAndWhatTheirValuesAre) {
  std::string script = builder::RenderBashCompletion(Help());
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
