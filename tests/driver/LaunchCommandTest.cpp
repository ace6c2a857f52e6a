// The launch's text rules: the shell verb, the shell parameters and the process
// way's command line with its "%%T" substitutions.
#include <gtest/gtest.h>

#include <string>

#include "driver/LaunchCommand.h"

namespace {

std::u16string Units(const WideString& s) {
  return std::u16string(s.Ptr(), s.Ptr() + s.Length());
}
WideString Wide(const char16_t* s) {
  return WideString(reinterpret_cast<const WChar*>(s));
}

TEST(LaunchCommandTest, RunasOnlyForAnExeExtension) {
  const struct {
    const char16_t* file;
    bool runas;
  } cases[] = {
      {u"setup.exe", true},      {u"setup.EXE", true},   {u"Setup.ExE", true},
      {u"a.b.exe", true},        {u"app.exe.msi", false}, {u"app.exe ", false},
      {u".exe", false},          {u"setup", false},       {u"setup.ex", false},
      {u"setup.exex", false},    {u"dir.exe\\file", false}, {u"x.msi", false},
      {u"Install Korvane Render Node v19.0.msi", false},
  };
  for (const auto& c : cases) {
    // Narrows the name unit by unit for the failure message, which is enough because the names are
    // plain ASCII.
    SCOPED_TRACE(std::string(c.file, c.file + std::char_traits<char16_t>::length(c.file)));
    EXPECT_EQ(WantsElevation(Wide(c.file)), c.runas);
  }
}

// The space appears only when both sides have text, so an empty side leaves no stray blank.
TEST(LaunchCommandTest, ShellParametersJoinWithOneSpace) {
  EXPECT_EQ(Units(ShellParameters(Wide(u""), Wide(u""))), u"");
  EXPECT_EQ(Units(ShellParameters(Wide(u""), Wide(u"/q"))), u"/q");
  EXPECT_EQ(Units(ShellParameters(Wide(u"/a"), Wide(u"/q"))), u"/a /q");
  EXPECT_EQ(Units(ShellParameters(Wide(u"/a"), Wide(u""))), u"/a");
}

TEST(LaunchCommandTest, ProcessCommandLine) {
  const char16_t* kTemp = u"C:\\T\\7zS12345678";
  const struct {
    const char* name;
    const char16_t* runProgram;
    const char16_t* temp;
    const char16_t* prefix;
    const char16_t* switches;
    const char16_t* commandLine;
    const char16_t* programText;
  } cases[] = {
      {"default prefix", u"app.exe", kTemp, u".\\", u"", u".\\app.exe", u"app.exe"},
      {"setup.exe with switches", u"setup.exe", kTemp, u".\\", u"/S -y", u".\\setup.exe /S -y",
       u"setup.exe"},
      {"%%T\\ with an empty prefix", u"%%T\\app.exe", kTemp, u"", u"",
       u"C:\\T\\7zS12345678\\app.exe", u"C:\\T\\7zS12345678\\app.exe"},
      {"bare %%T after the message text is taken", u"app.exe /d=%%T /l=%%T\\log", kTemp, u"", u"/q",
       u"app.exe /d=C:\\T\\7zS12345678 /l=C:\\T\\7zS12345678\\log /q",
       u"app.exe /d=%%T /l=C:\\T\\7zS12345678\\log"},
      {"folder already ending in a separator", u"%%T\\a.exe", u"C:\\T\\", u"", u"",
       u"C:\\T\\a.exe", u"C:\\T\\a.exe"},
      {"prefix stands directly before the program", u"app.exe", kTemp, u"bin", u"",
       u"binapp.exe", u"app.exe"},
      {"no quotes are added", u"my app.exe", kTemp, u".\\", u"", u".\\my app.exe", u"my app.exe"},
      {"a temp folder with blanks starting the line is quoted", u"%%T\\app.exe /l=%%T\\x", u"C:\\Jo Ann\\7zS1",
       u"", u"/q", u"\"C:\\Jo Ann\\7zS1\\app.exe\" /l=C:\\Jo Ann\\7zS1\\x /q",
       u"C:\\Jo Ann\\7zS1\\app.exe /l=C:\\Jo Ann\\7zS1\\x"},
      {"bare %%T with blanks is quoted too", u"%%T", u"C:\\Jo Ann\\7zS1", u"", u"",
       u"\"C:\\Jo Ann\\7zS1\"", u"%%T"},
      {"an author's own quotes are left alone", u"\"%%T\\app.exe\"", u"C:\\Jo Ann\\7zS1", u"", u"",
       u"\"C:\\Jo Ann\\7zS1\\app.exe\"", u"\"C:\\Jo Ann\\7zS1\\app.exe\""},
      {"a prefix in front: nothing to quote", u"%%T\\app.exe", u"C:\\Jo Ann\\7zS1", u".\\", u"",
       u".\\C:\\Jo Ann\\7zS1\\app.exe", u"C:\\Jo Ann\\7zS1\\app.exe"},
  };
  // Quotes appear only when the line begins with a substituted folder that contains blanks;
  // without them, C:\Jo Ann\7zS1\app.exe could be read as the program C:\Jo. They close after the
  // program, before /l=, and do not enter the program text. A prefix or the text's own quote in
  // front means that the folder no longer begins the line, so nothing is added.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WideString commandLine, programText;
    BuildProcessCommand(Wide(c.runProgram), Wide(c.temp), Wide(c.prefix), Wide(c.switches), commandLine,
                        programText);
    EXPECT_EQ(Units(commandLine), std::u16string(c.commandLine));
    EXPECT_EQ(Units(programText), std::u16string(c.programText));
  }
}

}  // namespace
