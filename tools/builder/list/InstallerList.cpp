/*
 * Gathers what an installer holds into one Listing and then renders that as text or as JSON, so
 * both forms rest on the same facts. ReadListing fills it in a fixed order: the config block, the
 * launch plan derived from it, the archive's items and blocks, then a full decode. A file that
 * cannot be opened or read as an installer ends the command there, while a refused config or a
 * failed decode is still listed. ListInstaller picks the printer and, once the listing is written,
 * turns a failed decode into the command's error.
 */
#include "tools/builder/list/InstallerList.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "tools/builder/config/ConfigCheck.h"
#include "tools/builder/config/LaunchCheck.h"
#include "tools/builder/format/ConfigScan.h"
#include "tools/builder/format/FormatMessages.h"
#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/support/FileTime.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/JsonText.h"
#include "tools/builder/support/SupportMessages.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace {

// A value as it would be written in a config text, so that line breaks and
// quotes inside it stay visible.
std::string Quoted(const std::string& value) {
  // The backslash is escaped along with the quote, so the result can be read only one way: the
  // value a"b comes out as "a\"b". Other control characters, such as a carriage return, pass
  // through unchanged.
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

std::string Json(const std::string& value) { return JsonString(value); }

// Formats a FILETIME in UTC, to the whole second; the integer division cuts off the rest. A time
// before 1970 would wrap in the unsigned subtraction, so it returns early, with an empty string
// for ISO or a dash for the text table. One second past the epoch gives 1970-01-01T00:00:01Z.
std::string FormatTime(uint64_t filetime, bool iso) {
  if (filetime < kUnixEpochAsFileTime) return iso ? "" : "-";
  time_t seconds = time_t((filetime - kUnixEpochAsFileTime) / kFileTimeTicksPerSecond);
  struct tm parts;
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  char text[32];
  strftime(text, sizeof text, iso ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// What the installer holds, read the way the stub reads it.
struct Listing {
  ConfigScanResult scan = ConfigScanResult::NoBlock;
  std::string text;
  // Filled only when scan is Block; otherwise it stays as constructed, and that is what PlanLaunch
  // and the JSON pair list then see.
  ConfigCheckResult config;
  LaunchPlan plan;
  uint64_t archiveOffset = 0;
  std::vector<ListedItem> items;
  std::vector<ListedBlock> blocks;
  bool checked = false;
  std::string checkError;
};

// Returns false only where there is nothing to list: the path is a folder, the file does not open,
// or its items cannot be read. Config trouble and a failed decode are kept in the listing and
// still return true.
bool ReadListing(const std::filesystem::path& path, Listing* listing, Diagnostics* d) {
  std::error_code ec;
  // If the query itself fails the result is false, so a missing path falls through to OpenFile and
  // gets its reason from errno.
  if (std::filesystem::is_directory(path, ec)) return d->Error(msg::InstallerIsFolder(path));
  FILE* file = OpenFile(path, "rb");
  if (!file) return d->Error(msg::CannotOpen(path, strerror(errno)));
  listing->scan = ScanConfigBlock(file, &listing->text);
  fclose(file);
  if (listing->scan == ConfigScanResult::Block) listing->config = CheckConfigText(listing->text);
  // The plan is made even for an unreadable or refused block, but both printers show it only when
  // the stub would get as far as launching.
  listing->plan = PlanLaunch(listing->config.parsed.get());
  if (!ReadInstallerItems(path, &listing->archiveOffset, &listing->items, d, &listing->blocks)) return false;
  // The check's reason is part of the listing; it becomes the command's error
  // only once the listing is written.
  Diagnostics check;
  listing->checked = VerifyInstallerArchive(path, &check);
  listing->checkError = check.FirstError();
  return true;
}

void PrintPlan(const LaunchPlan& plan, FILE* out) {
  fprintf(out, "  progress dialog: %s\n", plan.showProgress ? "shown" : "not shown");
  if (!plan.beginPrompt.empty()) fprintf(out, "  asks first: %s\n", Quoted(plan.beginPrompt).c_str());
  if (plan.shellWay) {
    fprintf(out, "  opens through the shell%s: %s%s%s\n", plan.elevated ? " (elevated, \"runas\")" : "",
            Quoted(plan.executeFile).c_str(), plan.parameters.empty() ? "" : " with parameters ",
            plan.parameters.empty() ? "" : Quoted(plan.parameters).c_str());
  } else {
    fprintf(out, "  runs the command line: %s\n", plan.commandLine.c_str());
    if (plan.commandLine.find(kTempFolderShown) != std::string::npos)
      fprintf(out, "    (%s stands for the installer's private temporary folder)\n", kTempFolderShown);
    if (plan.runProgramDefault) fputs("    (fails with \"Can not find setup.exe\" when the payload has none)\n", out);
  }
  fputs("  the installer's own command-line switches (after -y) follow at the end\n", out);
  if (plan.exitCodeFromSet) fprintf(out, "  exit code: the package's (ExitCodeFrom=%s)\n", Quoted(plan.exitCodeFrom).c_str());
  else fputs("  exit code: 0 once the package has started\n", out);
}

void PrintText(const Listing& listing, FILE* out) {
  switch (listing.scan) {
    case ConfigScanResult::NoBlock:
      fputs("config: none; the stub's built-in settings apply\n", out);
      PrintPlan(listing.plan, out);
      break;
    case ConfigScanResult::Unreadable:
      fputs("config: block unreadable (zero byte inside, or no end marker within the first MiB);\n"
            "  the stub stops with \"Can't load config info\"\n", out);
      break;
    case ConfigScanResult::Block:
      // A refused config ends this section without its pairs or a plan; the archive part below
      // still prints. The JSON form does list whatever pairs CheckConfigText returned.
      if (!listing.config.ok) {
        fprintf(out, "config: line %u: %s;\n  the stub stops with \"Config failed\"\n", listing.config.line,
                listing.config.reason.c_str());
        break;
      }
      fprintf(out, "config: %zu pair%s\n", listing.config.pairs.size(), listing.config.pairs.size() == 1 ? "" : "s");
      for (const auto& pair : listing.config.pairs)
        fprintf(out, "  %s=%s%s\n", pair.first.c_str(), Quoted(pair.second).c_str(),
                IsKnownConfigKey(pair.first) ? "" : "   (not a key the stub reads)");
      PrintPlan(listing.plan, out);
      break;
  }
  fprintf(out, "archive: at offset %" PRIu64 ", %zu item%s\n", listing.archiveOffset, listing.items.size(),
          listing.items.size() == 1 ? "" : "s");
  for (const ListedItem& item : listing.items) {
    char attributes[16];
    // Eight hex digits and the terminator take 9 of the 16 bytes. Attributes of 0x20 print as
    // 00000020; a dash marks an item that has none.
    if (item.hasAttributes) snprintf(attributes, sizeof attributes, "%08" PRIX32, item.attributes);
    else strcpy(attributes, "-");
    fprintf(out, "  %-6s %12" PRIu64 "  %-8s  %s  %s%s\n", item.isFolder ? "folder" : "file", item.size, attributes,
            item.hasModified ? FormatTime(item.modified, false).c_str() : "-", item.path.c_str(),
            item.isAnti ? "   (deletion marker)" : "");
  }
  // The blocks, each one stream; the dictionary is what each of its decoders holds (a block written in
  // segments is decoded a run of segments at a time, each run with a decoder of its own).
  fprintf(out, "blocks: %zu\n", listing.blocks.size());
  if (!listing.blocks.empty()) fprintf(out, "  %5s %7s %14s %14s %6s  %-12s %s\n", "block", "files", "unpacked", "packed", "ratio",
                               "dictionary", "method");
  for (size_t b = 0; b < listing.blocks.size(); ++b) {
    const ListedBlock& block = listing.blocks[b];
    char ratio[16] = "-";
    // An empty block keeps the dash, which also avoids dividing by zero. 250 packed of 1000
    // unpacked gives 25.0%; data that does not compress can go above 100%.
    if (block.unpacked) snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * double(block.packed) / double(block.unpacked));
    fprintf(out, "  %5zu %7" PRIu64 " %14" PRIu64 " %14" PRIu64 " %6s  %-12s %s\n", b + 1, block.files, block.unpacked,
            block.packed, ratio, block.dictionary ? FormatBytes(block.dictionary).c_str() : "-", block.method.c_str());
  }
  if (listing.checked) fputs("check: every item decodes and matches its CRC\n", out);
  else fputs("check: FAILED\n", out);
}

// Builds the whole object by hand in one string, then writes it in one call. Free text goes
// through Json for quoting and escaping, and a new text field must do the same. Separators are
// part of the pieces, so moving a field means checking the commas on both sides of it.
void PrintJson(const std::filesystem::path& path, const Listing& listing, FILE* out) {
  const LaunchPlan& plan = listing.plan;
  std::string j = "{\n  \"installer\": " + Json(PathToUtf8(path)) + ",\n  \"config\": {";
  const char* state = listing.scan == ConfigScanResult::NoBlock ? "none"
                      : listing.scan == ConfigScanResult::Unreadable ? "unreadable"
                      : listing.config.ok ? "ok" : "invalid";
  j += "\"state\": " + Json(state);
  if (listing.scan == ConfigScanResult::Block && !listing.config.ok)
    j += ", \"line\": " + std::to_string(listing.config.line) + ", \"error\": " + Json(listing.config.reason);
  j += ", \"pairs\": [";
  for (size_t i = 0; i < listing.config.pairs.size(); ++i)
    j += std::string(i ? ", " : "") + "{\"key\": " + Json(listing.config.pairs[i].first) +
         ", \"value\": " + Json(listing.config.pairs[i].second) + "}";
  j += "]},\n";
  // A launch is described only where the stub would reach one: with no block at all, or with a
  // block it accepts. Otherwise the key stays, with the value null, so scripts can count on
  // finding it.
  bool runs = listing.scan == ConfigScanResult::NoBlock || (listing.scan == ConfigScanResult::Block && listing.config.ok);
  if (runs) {
    j += "  \"launch\": {\"progressDialog\": " + std::string(plan.showProgress ? "true" : "false") +
         ", \"title\": " + Json(plan.title) + ", \"beginPrompt\": " + Json(plan.beginPrompt);
    // The two ways carry different keys, so a script must look at "way" first: shell has file,
    // parameters and verb, process has commandLine and tempFolder.
    if (plan.shellWay)
      j += ", \"way\": \"shell\", \"file\": " + Json(plan.executeFile) + ", \"parameters\": " + Json(plan.parameters) +
           ", \"verb\": " + (plan.elevated ? "\"runas\"" : "null");
    else
      j += ", \"way\": \"process\", \"commandLine\": " + Json(plan.commandLine) +
           ", \"tempFolder\": " + Json(kTempFolderShown);
    j += ", \"exitCodeFrom\": " + (plan.exitCodeFromSet ? Json(plan.exitCodeFrom) : std::string("null")) + "},\n";
  } else {
    j += "  \"launch\": null,\n";
  }
  j += "  \"archive\": {\"offset\": " + std::to_string(listing.archiveOffset) + ", \"blocks\": [";
  for (size_t i = 0; i < listing.blocks.size(); ++i) {
    const ListedBlock& b = listing.blocks[i];
    j += std::string(i ? "," : "") + "\n    {\"block\": " + std::to_string(i + 1) + ", \"methods\": [";
    for (size_t m = 0; m < b.methods.size(); ++m) j += (m ? ", " : "") + Json(b.methods[m]);
    j += "], \"packedSize\": " + std::to_string(b.packed) + ", \"unpackedSize\": " +
         std::to_string(b.unpacked) + ", \"items\": " + std::to_string(b.files) + "}";
  }
  j += "],\n  \"items\": [";
  for (size_t i = 0; i < listing.items.size(); ++i) {
    const ListedItem& item = listing.items[i];
    char crc[16];
    // The CRC is a quoted string of eight hex digits, which keeps leading zeros: 0x1A becomes
    // "0000001a". With quotes and terminator that is 11 of the 16 bytes.
    snprintf(crc, sizeof crc, "\"%08" PRIx32 "\"", item.crc);
    // The time is given twice: as ISO text, null before 1970 where FormatTime has no answer, and
    // as the raw FILETIME, which keeps the full precision. The block index counts from 0 inside
    // and from 1 in the output, so 0 prints as 1, and a negative index, for an item in no block,
    // prints as null. The deletionMarker key appears only when it is true.
    j += std::string(i ? "," : "") + "\n    {\"path\": " + Json(item.path) +
         ", \"folder\": " + (item.isFolder ? "true" : "false") + ", \"size\": " + std::to_string(item.size) +
         ", \"attributes\": " + (item.hasAttributes ? std::to_string(item.attributes) : "null") +
         ", \"modified\": " +
         (item.hasModified && item.modified >= kUnixEpochAsFileTime ? Json(FormatTime(item.modified, true)) : "null") +
         ", \"modifiedFileTime\": " + (item.hasModified ? std::to_string(item.modified) : "null") +
         ", \"crc\": " + (item.hasCrc ? crc : "null") +
         ", \"block\": " + (item.block >= 0 ? std::to_string(item.block + 1) : "null") +
         (item.isAnti ? ", \"deletionMarker\": true" : "") + "}";
  }
  j += "]},\n  \"check\": {\"ok\": " + std::string(listing.checked ? "true" : "false") +
       ", \"error\": " + (listing.checked ? "null" : Json(listing.checkError)) + "}\n}\n";
  fputs(j.c_str(), out);
}

}  // namespace

// A false result does not mean that out is empty: a failed decode is reported only after the full
// listing is written. When reading fails, text mode writes nothing to out.
bool ListInstaller(const std::filesystem::path& path, FILE* out, Diagnostics* d, bool json) {
  Listing listing;
  if (!ReadListing(path, &listing, d)) {
    // A script reading stdout still gets one JSON object, with the reason.
    if (json)
      fprintf(out, "{\"installer\": %s, \"error\": %s}\n", Json(PathToUtf8(path)).c_str(),
              Json(d->FirstError()).c_str());
    return false;
  }
  if (json) PrintJson(path, listing, out);
  else PrintText(listing, out);
  if (!listing.checked) return d->Error(listing.checkError);
  return true;
}

}  // namespace builder
