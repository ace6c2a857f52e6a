#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>

#include "tools/builder/Builder.h"
#include "tools/builder/ConfigCheck.h"
#include "tools/builder/ConfigScan.h"
#include "tools/builder/InstallerLayout.h"
#include "tools/builder/InstallerReader.h"
#include "tools/builder/OutputFile.h"
#include "tools/builder/PayloadScan.h"
#include "tools/builder/Progress.h"

namespace builder {

namespace {

// A value as it would be written in a config text, so that line breaks and
// quotes inside it stay visible.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

void PrintLaunch(const ConfigCheckResult& config, FILE* out) {
  auto find = [&](const char* key) -> const std::string* {
    for (const auto& pair : config.pairs)
      if (pair.first == key) return &pair.second;
    return nullptr;
  };
  const std::string* executeFile = find("ExecuteFile");
  const std::string* runProgram = find("RunProgram");
  const std::string* directory = find("Directory");
  const std::string* progress = find("Progress");
  bool showProgress = true;
  if (progress && progress->size() == 2 && (((*progress)[0] | 0x20) == 'n') && (((*progress)[1] | 0x20) == 'o'))
    showProgress = false;
  fprintf(out, "  progress dialog: %s\n", showProgress ? "shown" : "not shown");
  if (const std::string* prompt = find("BeginPrompt"); prompt && !prompt->empty())
    fprintf(out, "  asks first: %s\n", Quoted(*prompt).c_str());
  if (executeFile && !executeFile->empty()) {
    const std::string* params = find("ExecuteParameters");
    fprintf(out, "  opens through the shell: %s%s%s\n", Quoted(*executeFile).c_str(),
            params && !params->empty() ? " with parameters " : "", params && !params->empty() ? Quoted(*params).c_str() : "");
  } else {
    std::string program = runProgram && !runProgram->empty() ? *runProgram : "setup.exe";
    std::string prefix = directory ? *directory : ".\\";
    fprintf(out, "  runs the command line: %s\n", Quoted(prefix + program).c_str());
  }
}

std::string FormatTime(uint64_t filetime) {
  if (filetime < 116444736000000000ull) return "-";
  time_t seconds = time_t((filetime - 116444736000000000ull) / 10000000);
  struct tm parts;
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

bool ListInstaller(const std::filesystem::path& path, FILE* out, std::string* error) {
  FILE* file = OpenFile(path, "rb");
  if (!file) {
    *error = "cannot open " + PathToUtf8(path) + ": " + strerror(errno);
    return false;
  }
  std::string text;
  ConfigScanResult scan = ScanConfigBlock(file, &text);
  fclose(file);

  switch (scan) {
    case ConfigScanResult::NoBlock:
      fputs("config: none; the stub's built-in settings apply\n"
            "  progress dialog: shown\n"
            "  opens through the shell: \"Install Korvane Render Node v19.0.msi\"\n", out);
      break;
    case ConfigScanResult::Unreadable:
      fputs("config: block unreadable (zero byte inside, or no end marker within the first MiB);\n"
            "  the stub stops with \"Can't load config info\"\n", out);
      break;
    case ConfigScanResult::Block: {
      ConfigCheckResult config = CheckConfigText(text);
      if (!config.ok) {
        fprintf(out, "config: line %u: %s;\n  the stub stops with \"Config failed\"\n", config.line,
                config.reason.c_str());
        break;
      }
      fprintf(out, "config: %zu pair%s\n", config.pairs.size(), config.pairs.size() == 1 ? "" : "s");
      for (const auto& pair : config.pairs)
        fprintf(out, "  %s=%s%s\n", pair.first.c_str(), Quoted(pair.second).c_str(),
                IsKnownConfigKey(pair.first) ? "" : "   (not a key the stub reads)");
      PrintLaunch(config, out);
      break;
    }
  }

  std::vector<ListedItem> items;
  std::vector<ListedBlock> blocks;
  uint64_t archiveOffset = 0;
  if (!ReadInstallerItems(path, &archiveOffset, &items, error, &blocks)) return false;
  fprintf(out, "archive: at offset %" PRIu64 ", %zu item%s\n", archiveOffset, items.size(),
          items.size() == 1 ? "" : "s");
  for (const ListedItem& item : items) {
    char attributes[16];
    if (item.hasAttributes) snprintf(attributes, sizeof attributes, "%08" PRIX32, item.attributes);
    else strcpy(attributes, "-");
    fprintf(out, "  %-6s %12" PRIu64 "  %-8s  %s  %s%s\n", item.isFolder ? "folder" : "file", item.size,
            attributes, item.hasModified ? FormatTime(item.modified).c_str() : "-", item.path.c_str(),
            item.isAnti ? "   (deletion marker)" : "");
  }
  // The blocks: each is decoded as a whole, with a dictionary of its own in memory.
  fprintf(out, "blocks: %zu\n", blocks.size());
  if (!blocks.empty()) fprintf(out, "  %5s %7s %14s %14s %6s  %-12s %s\n", "block", "files", "unpacked", "packed", "ratio",
                               "dictionary", "method");
  for (size_t b = 0; b < blocks.size(); ++b) {
    const ListedBlock& block = blocks[b];
    char ratio[16] = "-";
    if (block.unpacked) snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * double(block.packed) / double(block.unpacked));
    fprintf(out, "  %5zu %7" PRIu64 " %14" PRIu64 " %14" PRIu64 " %6s  %-12s %s\n", b + 1, block.files, block.unpacked,
            block.packed, ratio, block.dictionary ? FormatBytes(block.dictionary).c_str() : "-", block.method.c_str());
  }
  if (!VerifyInstallerArchive(path, error)) {
    fputs("check: FAILED\n", out);
    return false;
  }
  fputs("check: every item decodes and matches its CRC\n", out);
  return true;
}

}  // namespace builder
