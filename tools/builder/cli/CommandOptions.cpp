#include "tools/builder/cli/CommandOptions.h"

#include <algorithm>
#include <cstdlib>

#include "tools/builder/cli/CommandMessages.h"
#include "tools/builder/cli/OptionParser.h"
#include "tools/builder/cli/ResponseFile.h"
#include "tools/builder/payload/LayoutChoice.h"
#include "tools/builder/payload/PathFilter.h"
#include "tools/builder/pe/Manifest.h"
#include "tools/builder/sign/SigningCombination.h"
#include "tools/builder/support/FileTime.h"
#include "tools/builder/support/Numbers.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace {

using Values = std::vector<std::string>;
using Row = OptionSpec<Invocation>;

bool SetPath(std::filesystem::path* target, const std::string& value, Diagnostics* d) {
  if (value.empty()) return d->Error(msg::EmptyPath());
  *target = PathFromUtf8(value);
  return true;
}

// An empty text would read as the option not given at all.
bool SetText(std::string* target, const std::string& value, Diagnostics* d) {
  if (value.empty()) return d->Error(msg::EmptyValue());
  *target = value;
  return true;
}

// Twelve digits of seconds (past the year 30000) still fit a FILETIME.
constexpr uint64_t kLatestEpoch = 999999999999;

// Seconds since 1970: the latest item time as a FILETIME (100 ns units since
// 1601), and the signing time, so that a signed build is reproducible too.
bool ParseEpoch(const std::string& text, BuildOptions* build, Diagnostics* d) {
  uint64_t seconds = 0;
  if (!ParseDecimal(text, kLatestEpoch, &seconds)) return d->Error(msg::NotAnEpoch(text));
  build->clampTo = FileTimeFromUnixSeconds(seconds);
  build->signing.signingTime = int64_t(seconds);
  return true;
}

// Both signing tools reach RFC 3161 servers over HTTP; anything else would
// only fail after the compressing, when the signature is made.
bool AddTimestampUrl(const std::string& url, std::vector<std::string>* urls, Diagnostics* d) {
  if (url.empty()) return d->Error(msg::EmptyUrl());
  if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0)
    return d->Error(msg::NotAnHttpUrl(url));
  urls->push_back(url);
  return true;
}

bool ParseSignTimeout(const std::string& text, unsigned* seconds, Diagnostics* d) {
  uint64_t value = 0;
  if (!ParseDecimal(text, 999999, &value) || value == 0) return d->Error(msg::NotSigningSeconds(text));
  *seconds = unsigned(value);
  return true;
}

// A key given twice would leave the last one in effect with no word about the
// first: a script that means one value must say it once.
// twice: the message naming the key and both values.
using TwiceMessage = std::string (*)(const std::string& key, const std::string& first, const std::string& second);
bool AddOnce(const std::pair<std::string, std::string>& pair, TwiceMessage twice,
             std::vector<std::pair<std::string, std::string>>* pairs, Diagnostics* d) {
  for (const auto& given : *pairs)
    if (given.first == pair.first) return d->Error(twice(pair.first, given.second, pair.second));
  pairs->push_back(pair);
  return true;
}

bool ParseExecutionLevel(const std::string& value, std::string* level, Diagnostics* d) {
  if (!IsExecutionLevel(value)) return d->Error(msg::NotAnExecutionLevel(value));
  *level = value;
  return true;
}

bool AddExclude(const std::string& pattern, std::vector<std::string>* patterns, Diagnostics* d) {
  PathFilter check;
  if (!check.Add(pattern, d)) return false;
  patterns->push_back(pattern);
  return true;
}

// --exclude, --files or --dereference with no folder to choose from: check and
// verify read a payload only when given one.
bool ChoosesWithoutPayload(const BuildOptions& build) {
  return build.payload.empty() &&
         (!build.choice.exclude.empty() || !build.choice.fileList.empty() || build.choice.followLinks);
}

bool SetVerbosityOnce(Invocation& inv, Verbosity level, Diagnostics* d) {
  if (inv.quietOrVerboseGiven)
    return d->Error(msg::QuietAndVerbose(level == Verbosity::Quiet ? "--verbose" : "--quiet"));
  inv.quietOrVerboseGiven = true;
  inv.verbosity = level;
  return true;
}

// The builder's options. To add an option, add a row here (and, for build, the
// field it sets in BuildOptions); the parser, the help text and the usage
// errors follow from the row.
const std::vector<Row>& Options() {
  static const std::vector<Row> table = {
      {"--stub", 0, 1, "STUB.exe", false, kCommandBuild,
       {"the stub executable (default: the stub installed with the builder,",
        "../share/installer-builder/installer-stub.exe from the builder's folder)"},
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.stub, v[0], d); }},
      {"--payload", 0, 1, "DIR", false, kCommandBuildOrCheck | kCommandVerify,
       "the folder whose contents the installer extracts (required)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.payload, v[0], d); }},
      {"--config", 0, 1, "FILE", false, kCommandBuildOrCheck, "config text (UTF-8); a build without it keeps the stub's built-in settings",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.config, v[0], d); }},
      {"--out", 'o', 1, "INSTALLER.exe", false, kCommandBuild, "the installer to write (required)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.out, v[0], d); }},
      {"--icon", 0, 1, "FILE.ico", false, kCommandBuild, "the installer's icon (replaces the stub's icon group 1)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.branding.icon, v[0], d); }},
      {"--version-info", 0, 1, "KEY=VALUE", true, kCommandBuild,
       {"a version string (repeatable); KEY: FileVersion, ProductVersion, CompanyName, ProductName,",
        "FileDescription, LegalCopyright, OriginalFilename; a.b.c.d versions also",
        "set the fixed version numbers"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         std::pair<std::string, std::string> pair;
         return ParseVersionInfoArgument(v[0], &pair, d) && AddOnce(pair, msg::VersionInfoGivenTwice, &inv.build.branding.versionInfo, d);
       }},
      {"--execution-level", 0, 1, "LEVEL", false, kCommandBuild,
       "asInvoker, highestAvailable or requireAdministrator, set in the manifest",
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         return ParseExecutionLevel(v[0], &inv.build.branding.executionLevel, d);
       }},
      {"--manifest", 0, 1, "FILE", false, kCommandBuild,
       "replaces the stub's application manifest (keep its Common Controls 6 dependency)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.branding.manifest, v[0], d); }},
      {"--sign", 0, 2, "CERT KEY", false, kCommandBuild,
       "sign the installer (Authenticode) with a PEM certificate and key: osslsigncode",
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         return SetPath(&inv.build.signing.cert, v[0], d) && SetPath(&inv.build.signing.key, v[1], d);
       }},
      {"--sign-pfx", 0, 1, "FILE.pfx", false, kCommandBuild,
       "sign with a PKCS#12 file: osslsigncode, on Windows signtool.exe, found on PATH",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.signing.pfx, v[0], d); }},
      {"--sign-password-env", 0, 1, "NAME", false, kCommandBuild,
       "the environment variable holding the .pfx or key password (never asked for)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetText(&inv.build.signing.passwordEnv, v[0], d); }},
      {"--sign-password-file", 0, 1, "FILE", false, kCommandBuild, "the file holding that password (one line)",
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         return SetPath(&inv.build.signing.passwordFile, v[0], d);
       }},
      {"--timestamp", 0, 1, "URL", true, kCommandBuild,
       {"RFC 3161 time-stamp server for the signature (repeatable, each URL once): one server a",
        "signing run, in order, the list twice; each run gets an equal share of",
        "the time left, so a server that never answers leaves time for the next"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         return AddTimestampUrl(v[0], &inv.build.signing.timestampUrls, d);
       }},
      {"--sign-timeout", 0, 1, "SECONDS", false, kCommandBuild,
       {"stop the signing tool (and what it started) after SECONDS, retries and every time-stamp",
        "server included, and fail (default 300)"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         inv.signTimeoutGiven = true;
         return ParseSignTimeout(v[0], &inv.build.signing.timeoutSeconds, d);
       }},
      {"--sign-description", 0, 1, "TEXT", false, kCommandBuild, "the signature's description",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetText(&inv.build.signing.description, v[0], d); }},
      {"--sign-url", 0, 1, "URL", false, kCommandBuild, "the signature's URL",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetText(&inv.build.signing.url, v[0], d); }},
      {"--sign-command", 0, 1, "TEMPLATE", false, kCommandBuild,
       "sign by running TEMPLATE with {file} replaced by the installer (the password, if any, on stdin)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetText(&inv.build.signing.command, v[0], d); }},
      {"--define", 0, 1, "NAME=VALUE", true, kCommandBuildOrCheck,
       {"replace ${NAME} in the config text by VALUE, escaped inside a quoted value (repeatable;",
        "$${ writes a literal ${; a \" in VALUE outside a quoted value is an error)"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         std::pair<std::string, std::string> define;
         return ParseDefineArgument(v[0], &define, d) && AddOnce(define, msg::DefinedTwice, &inv.build.defines, d);
       }},
      {"--exclude", 0, 1, "PATTERN", true, kCommandReadsPayload,
       "leave out the payload items PATTERN matches (repeatable; see Payload patterns above)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return AddExclude(v[0], &inv.build.choice.exclude, d); }},
      {"--files", 0, 1, "FILE", false, kCommandReadsPayload,
       "pack only the payload paths FILE lists, one a line (UTF-8; a folder brings its contents)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.choice.fileList, v[0], d); }},
      {"--dereference", 0, 0, nullptr, false, kCommandReadsPayload,
       "pack what symbolic links (on Windows, reparse points) lead to instead of refusing them",
       [](Invocation& inv, const Values&, Diagnostics*) { return inv.build.choice.followLinks = true; }},
      {"--level", 0, 1, "0-9", false, kCommandBuild, "compression level (default 6)",
       [](Invocation& inv, const Values& v, Diagnostics* d) { return ParseLevel(v[0], &inv.build.compression.level, d); }},
      {"--block-size", 0, 1, "SIZE", false, kCommandBuild,
       "bytes of files per solid block (default 128M; see Sizes above); a larger file is a block alone",
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         return ParseBlockSize(v[0], &inv.build.compression.blockSize, d);
       }},
      {"--segment-size", 0, 1, "SIZE", false, kCommandBuild,
       {"segments of at most SIZE per block (default 16M; 0 or 1M to 4G): the stub decodes",
        "each on a thread of its own, with a dictionary of min(SIZE, 64M); 0: a block",
        "is one stream with the level's dictionary (smaller, one decoding thread a block)"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         return ParseSegmentSize(v[0], &inv.build.compression.segmentSize, d);
       }},
      {"--optimize", 0, 1, "size|balanced|speed", false, kCommandBuild,
       {"where decoding would be what extraction waits for: size keeps every block one stream, balanced",
        "cuts as few segments as the stub's 4 reference cores need, speed 16M ones",
        "(default balanced)"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         inv.optimizeGiven = true;
         return ParseOptimize(v[0], &inv.build.compression.optimize, d);
       }},
      {"--threads", 0, 1, "N", false, kCommandBuild,
       {"segments compressed at once, 1 to 256, or 0 for one per processor the process",
        "may use (the default); fewer when their memory would pass --memory"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         return ParseThreads(v[0], &inv.build.compression.threads, d);
       }},
      {"--memory", 0, 1, "SIZE", false, kCommandBuild,
       {"compression memory budget: a size (512M, 2GiB) or a share of the memory the process may use",
        "(50%); fewer threads when they would need more (default 25%)"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         return ParseMemoryLimit(v[0], &inv.build.compression.memory, d);
       }},
      {"--report", 0, 1, "FILE.json", false, kCommandBuild,
       {"write a JSON report: inputs, options, the processors and memory seen, blocks, sizes, times,",
        "signature, the installer's SHA-256"},
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.report, v[0], d); }},
      {"--depfile", 0, 1, "FILE", false, kCommandBuild,
       {"write FILE, a Makefile rule naming the installer and every file the build read (the stub, the",
        "config, the payload's items, --icon, --files, @FILEs...), for a build system's",
        "DEPFILE: the installer is made again when any of them changes"},
       [](Invocation& inv, const Values& v, Diagnostics* d) { return SetPath(&inv.build.depfile, v[0], d); }},
      {"--force", 0, 0, nullptr, false, kCommandBuild, "replace INSTALLER.exe even when it is read-only",
       [](Invocation& inv, const Values&, Diagnostics*) { return inv.build.force = true; }},
      {"--strict", 0, 0, nullptr, false, kCommandBuildOrCheck | kCommandVerify,
       {"doubts are errors, each one reported: unknown config keys, a Progress other than yes/no, a program not in",
        "the payload, a version not a.b.c.d; verify: a signer this machine does not trust"},
       [](Invocation& inv, const Values&, Diagnostics*) { return inv.build.strict = true; }},
      {"--mtime", 0, 1, "EPOCH", false, kCommandBuild,
       {"store no item time later than EPOCH and sign with EPOCH as the signing time",
        "(seconds since 1970; default: $SOURCE_DATE_EPOCH)"},
       [](Invocation& inv, const Values& v, Diagnostics* d) {
         inv.mtimeGiven = inv.build.clampTimes = true;
         return ParseEpoch(v[0], &inv.build, d);
       }},
      {"--json", 0, 0, nullptr, false, kCommandList | kCommandVerify, "print as JSON (for scripts)",
       [](Invocation& inv, const Values&, Diagnostics*) { return inv.json = true; }},
      {"--quiet", 'q', 0, nullptr, false, kCommandAny,
       "print errors only: warnings, some of which mean an installer that will fail, are hidden too (give --strict)",
       [](Invocation& inv, const Values&, Diagnostics* d) { return SetVerbosityOnce(inv, Verbosity::Quiet, d); }},
      {"--verbose", 'v', 0, nullptr, false, kCommandAny, "also print each step on stderr",
       [](Invocation& inv, const Values&, Diagnostics* d) { return SetVerbosityOnce(inv, Verbosity::Verbose, d); }},
      {"--help", 'h', 0, nullptr, false, kCommandAny, "print this help and exit",
       [](Invocation& inv, const Values&, Diagnostics*) { return inv.help = true; }},
      {"--version", 0, 0, nullptr, false, kCommandAny, "print the version and exit",
       [](Invocation& inv, const Values&, Diagnostics*) { return inv.version = true; }},
  };
  return table;
}

// What the shared rows mean to check and verify.
const std::vector<CommandHelp>& OwnHelp() {
  static const std::vector<CommandHelp> own = {
      {"--payload", kCommandCheck, "the folder to check the launch against, as build would pack it (optional)"},
      {"--payload", kCommandVerify, "the folder the installer must hold exactly: names, sizes, contents"},
      {"--config", kCommandCheck, "the config text to check (UTF-8; required)"},
      {"--exclude", kCommandCheck, "leave out the payload items PATTERN matches, as build would (repeatable)"},
      {"--files", kCommandCheck, "check against only the payload paths FILE lists, as build would pack them"},
      {"--dereference", kCommandCheck, "follow symbolic links in the payload, as build would"},
  };
  return own;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& given, Invocation* inv, Diagnostics* d) {
  *inv = Invocation();
  std::vector<std::string> args, nested, responseFiles;
  if (!ExpandResponseFiles(given, &args, d, &nested, &responseFiles)) return false;
  for (const std::string& file : responseFiles) inv->build.responseFiles.push_back(PathFromUtf8(file));
  auto noOperand = [&](const std::string& command, const std::string& operand) {
    bool fromFile = std::find(nested.begin(), nested.end(), operand) != nested.end();
    return d->Error(fromFile ? msg::NestedResponseFile(operand) : msg::TakesNoOperand(command, operand));
  };
  if (args.empty()) return d->Error(msg::NoCommand());
  std::vector<std::string> rest(args.begin() + 1, args.end());
  const std::string& command = args[0];
  if (command == "build") {
    inv->command = kCommandBuild;
  } else if (command == "list") {
    inv->command = kCommandList;
  } else if (command == "check") {
    inv->command = kCommandCheck;
  } else if (command == "verify") {
    inv->command = kCommandVerify;
  } else if (command == "help") {
    inv->help = true;
    return true;
  } else if (!command.empty() && command[0] == '-') {
    // "--help" or "--version" without a command.
    rest = args;
  } else if (std::find(nested.begin(), nested.end(), command) != nested.end()) {
    return d->Error(msg::NestedResponseFile(command));
  } else {
    return d->Error(msg::UnknownCommand(command));
  }
  std::vector<std::string> operands;
  if (!ParseOptions(Options(), inv->command ? inv->command : unsigned(kCommandAny), rest, *inv, &operands, d))
    return false;
  if (inv->help || inv->version) return true;
  switch (inv->command) {
    case kCommandBuild:
      if (!operands.empty()) return noOperand(command, operands[0]);
      if (inv->build.payload.empty() || inv->build.out.empty()) return d->Error(msg::BuildNeedsPayloadAndOut());
      if (!inv->build.defines.empty() && inv->build.config.empty()) return d->Error(msg::DefineNeedsConfig());
      if (inv->optimizeGiven && inv->build.compression.segmentSize != kChosenSegments)
        return d->Error(msg::OptimizeWithSegmentSize());
      return CheckSigningCombination(inv->build.signing, d, inv->signTimeoutGiven);
    case kCommandCheck:
      if (!operands.empty()) return noOperand(command, operands[0]);
      if (inv->build.config.empty()) return d->Error(msg::CheckNeedsConfig());
      if (ChoosesWithoutPayload(inv->build)) return d->Error(msg::ChoiceNeedsPayload());
      return true;
    case kCommandVerify:
      if (ChoosesWithoutPayload(inv->build)) return d->Error(msg::ChoiceNeedsPayload());
      [[fallthrough]];
    case kCommandList:
      if (operands.size() != 1) return d->Error(msg::NeedsOneInstaller(command));
      inv->installer = PathFromUtf8(operands[0]);
      return true;
    default:
      return d->Error(msg::NoCommand());
  }
}

bool ApplyEnvironment(Invocation* inv, Diagnostics* d) {
  if (inv->command != kCommandBuild || inv->mtimeGiven) return true;
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  if (!epoch || !*epoch) return true;
  Diagnostics::About about(d, "SOURCE_DATE_EPOCH");
  if (!ParseEpoch(epoch, &inv->build, d)) return false;
  inv->build.clampTimes = true;
  return true;
}

HelpParts HelpContents() {
  HelpParts parts;
  parts.push_back(LinesBlock("usage", {"installer-builder build [--stub STUB.exe] --payload DIR --out INSTALLER.exe [options]",
                                       "installer-builder list [--json] INSTALLER.exe",
                                       "installer-builder check --config FILE [--payload DIR] [options]",
                                       "installer-builder verify [--payload DIR] [options] INSTALLER.exe",
                                       "installer-builder --help | --version"}));
  parts.push_back(ProseBlock({"build packs DIR into a 7z archive, checks the config text as the stub will read it,",
                              "and writes stub + config block + archive to INSTALLER.exe (under a temporary name,",
                              "renamed only when complete). list prints the config, the command the stub will",
                              "run and the archive's items, and checks every item's CRC. check reads the config text",
                              "as build does (and checks the launch against DIR when given) without building.",
                              "verify checks the layout, every CRC and the signature when there is one (the",
                              "Authenticode digest recomputed, nothing after the signature, the signer's signature",
                              "and trust; an untrusted signer is a note, an error with --strict), and with --payload",
                              "that the installer holds exactly what build would pack from that folder (names, sizes,",
                              "SHA-256 of contents); exit 1 names the differences."}));
  parts.push_back(ProseBlock({"Payload patterns (--exclude) match the item's path below DIR, / between names.",
                              "* is any run of characters within a name, ? one character, ** as a whole name any",
                              "number of folders (none included). A pattern without / matches any item's name",
                              "(*.pdb, .git); one with / matches from DIR's top (bin/*.pdb, docs/**/*.tmp, /build).",
                              "A trailing / matches folders only; letter case counts; an excluded folder takes its",
                              "contents along. A pattern that leaves nothing out is a warning."}));
  parts.push_back(ProseBlock({"Sizes (--block-size, --segment-size, --memory) are bytes: digits, optionally with K, M,",
                              "G or T for powers of 1024, alone or followed by iB or B, in any letter case (65536, 64K,",
                              "16MiB, 2gb)."}));
  parts.push_back(ProseBlock({"An argument @FILE stands for the lines of FILE, one argument a line (UTF-8, blank",
                              "lines skipped, not read again for @); @@TEXT passes @TEXT."}));
  for (const auto& [command, name] : {std::pair<unsigned, const char*>{kCommandBuild, "build"},
                                      {kCommandList, "list"},
                                      {kCommandCheck, "check"},
                                      {kCommandVerify, "verify"}})
    parts.push_back(RowsBlock(std::string(name) + " options", OptionRowsFor(Options(), command, OwnHelp()), true));
  std::vector<HelpRow> memory;
  for (const MemoryHelpRow& row : MemoryHelpRows()) memory.push_back({0, row.levels, "", {row.figures}});
  // As wide as "level 0-9" and a blank, so the figures keep their column
  // however the levels group.
  parts.push_back(RowsBlock("compression memory (the default layout's 64 MiB window; payloads of 192 MiB or more, smaller ones\n"
                            "need less)",
                            memory, false, 10));
  parts.push_back(ProseBlock({MemoryHelpLargeSegments()}));
  parts.push_back(ProseBlock({"Options take their value as --opt VALUE or --opt=VALUE."}));
  parts.push_back(RowsBlock(
      "exit codes",
      {{0, "0", "", {"done"}},
       {0, "1", "", {"failed (the reason is on stderr; an existing INSTALLER.exe is left as it was)"}},
       {0, "2", "", {"usage error (unknown or repeated option, missing or bad value, options that do not go",
                     "together, missing file argument)"}}}));
  return parts;
}

std::string HelpText() { return RenderHelpText(HelpContents()); }

// The text carries its own line break. It is a string literal, so the pointer stays valid for the
// whole run and must not be freed.
const char* VersionText() { return "installer-builder 19.0.0.59\n"; }

}  // namespace builder
