// installer-builder: makes an installer from the stub, a payload folder and an
// optional config text, and lists what an installer holds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/builder/Builder.h"
#include "tools/builder/PayloadScan.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The same text serves both for help and after a mistake in the arguments; Usage picks the stream.
const char kUsage[] =
    "usage:\n"
    "  installer-builder build --stub STUB.exe --payload DIR [--config FILE] --out INSTALLER.exe\n"
    "                          [--sign CERT KEY]\n"
    "  installer-builder list INSTALLER.exe\n"
    "\n"
    "build   packs DIR into a 7z archive (LZMA2, solid; x86 executables behind BCJ), checks\n"
    "        the config text (UTF-8) as the stub will read it, and writes\n"
    "        stub + config block + archive to INSTALLER.exe. Without --config the installer\n"
    "        has no config block and the stub's built-in settings apply.\n"
    "        --sign signs the result with osslsigncode (Authenticode).\n"
    "list    prints the config the stub will read and the archive's items.\n";

// With a problem the text goes to stderr, so that piped output stays free of it; plain help goes
// to stdout. The result is 2 either way, which sets a wrong command line apart from a failed build
// or listing (1).
int Usage(const char* problem) {
  if (problem) fprintf(stderr, "installer-builder: %s\n\n", problem);
  fputs(kUsage, problem ? stderr : stdout);
  return 2;
}

// Reads the options into a BuildOptions, runs the build and reports on it. Options may come in any
// order, and one given twice keeps its last value.
int Build(const std::vector<std::string>& args) {
  builder::BuildOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option as its value. It moves the loop's own i forward, so the
    // value is not read as an option next time round: with "--stub a.exe --out b.exe", i goes from
    // 0 to 1 here and the loop goes on at 2. At the end of the list it returns false and leaves
    // the target as it was.
    auto value = [&](std::filesystem::path* target) {
      if (i + 1 >= args.size()) return false;
      *target = builder::PathFromUtf8(args[++i]);
      return true;
    };
    // Set by whichever branch matches; an unknown option returns before it is read. --sign takes
    // two values, and the && keeps their order: first the certificate, then the key.
    bool ok;
    if (a == "--stub") ok = value(&options.stub);
    else if (a == "--payload") ok = value(&options.payload);
    else if (a == "--config") ok = value(&options.config);
    else if (a == "--out") ok = value(&options.out);
    else if (a == "--sign") ok = value(&options.signCert) && value(&options.signKey);
    else return Usage(("unknown option " + a).c_str());
    if (!ok) return Usage(("option " + a + " needs a value").c_str());
  }
  // --config and --sign may be left out; their paths then stay empty.
  if (options.stub.empty() || options.payload.empty() || options.out.empty())
    return Usage("build needs --stub, --payload and --out");
  std::string error;
  std::vector<std::string> notes;
  builder::BuildReport report;
  bool ok = builder::BuildInstaller(options, &error, &notes, &report);
  // Warnings are printed before the result is looked at, so a failed build shows them too.
  for (const std::string& note : notes) fprintf(stderr, "installer-builder: warning: %s\n", note.c_str());
  if (!ok) {
    fprintf(stderr, "installer-builder: error: %s\n", error.c_str());
    return 1;
  }
  // The casts make the 64-bit counts match %llu, whatever type uint64_t is on the platform.
  printf("wrote %s: %llu bytes; %zu files (%zu x86 executables behind BCJ), %zu folders, %llu bytes of data\n"
         "  in %zu compression unit%s; archive at offset %llu%s\n",
         builder::PathToUtf8(options.out).c_str(), (unsigned long long)report.installerSize, report.files,
         report.codeFiles, report.folders, (unsigned long long)report.dataBytes, report.compressionUnits,
         report.compressionUnits == 1 ? "" : "s", (unsigned long long)report.archiveOffset,
         options.signCert.empty() ? "" : "; signed");
  return 0;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("list needs exactly one installer file");
  std::string error;
  if (!builder::ListInstaller(builder::PathFromUtf8(args[0]), stdout, &error)) {
    fprintf(stderr, "installer-builder: error: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Picks the command from the first argument and hands on the rest. The check for an empty list
// must stay first, since args.begin() + 1 and args[0] need at least one element.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("no command given");
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "build") return Build(rest);
  if (args[0] == "list") return List(rest);
  // The comma drops the 2 from Usage: help that was asked for ends with 0.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return Usage(nullptr), 0;
  return Usage(("unknown command " + args[0]).c_str());
}

}  // namespace

#ifdef _WIN32
// Arguments arrive as UTF-16 so that any file name works; inside they are UTF-8.
int wmain(int argc, wchar_t** argv) {
  // The messages are UTF-8 bytes; without this the console would show non-ASCII file names in its
  // own code page.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(builder::PathToUtf8(std::filesystem::path(argv[i])));
  return Run(args);
}
#else
// Here the arguments are taken as they come, without conversion; argv[0], the program's name, is
// skipped.
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
