// What a step reports inside an About: errors get the subject in front, nested
// subjects in order, and nothing else does (warnings and doubts name their own
// subject, also when --strict makes a doubt an error).
#include <gtest/gtest.h>

#include "tools/builder/support/Diagnostics.h"

namespace {

using builder::Diagnostics;

TEST(BuilderDiagnostics, AboutNamesTheSubjectOfErrorsOnly) {
  for (bool strict : {false, true}) {
    Diagnostics d(strict);
    {
      Diagnostics::About outer(&d, "after signing");
      Diagnostics::About inner(&d, "setup.exe");
      d.Warning("w");
      EXPECT_EQ(d.Doubt("doubt"), !strict);
      EXPECT_FALSE(d.Error("first"));
    }
    d.Error("later");
    EXPECT_EQ(d.FirstError(), strict ? "doubt (an error with --strict)" : "after signing: setup.exe: first");
    EXPECT_EQ(d.Warnings().size(), strict ? 1u : 2u);
    EXPECT_EQ(d.Warnings()[0], "w");
  }
  // The subject ends with its scope.
  Diagnostics d;
  { Diagnostics::About about(&d, "stub.exe"); }
  d.Error("plain");
  EXPECT_EQ(d.FirstError(), "plain");
}

}  // namespace
