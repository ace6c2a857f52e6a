// pack_table LIST CONFIG...: packs one file list with the archive writer under
// several settings and prints, for each, the archive's size, its folders and
// segments (the units a reader can decode at once), the largest dictionary a
// decoder needs and the wall time. The rows of the README's defaults table.
//
// LIST: one file a line, "P ARCHIVE-PATH<TAB>SOURCE-PATH", P being x for x86
// code (the BCJ method, as the builder does) and p for the rest, in the order
// the builder would add them. CONFIG: NAME:key=value,... with the keys level
// (6), block (bytes of files per block; 0 for one block per method), segment
// (0: none), piece (0: none; the pieces a segment is coded in, one window
// across them), prime (0: the whole window; the bytes before a piece it
// reads first), dict (least dictionary; 0: the level's), order (0 or 1),
// threads (1; 0 for one per core), bcj2 (1: x86 code through the four-stream
// branch converter instead of BCJ, never segmented) and unique (1: a file whose
// content an earlier file already has is left out, what storing each content
// once would give at best). Sizes take K, M or G.
#include <lzma.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/CoderDictionary.h"
#include "archive/writer/ArchiveWriter.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::FilterKind;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;

struct Entry {
  bool code;
  std::string name, source;
};

uint64_t Size(const std::string& text) {
  uint64_t value = std::stoull(text);
  switch (text.empty() ? ' ' : text.back()) {
    case 'K': case 'k': return value << 10;
    case 'M': case 'm': return value << 20;
    case 'G': case 'g': return value << 30;
    default: return value;
  }
}

// The segments of a folder's packed LZMA2 stream: chunks that reset the dictionary.
size_t CountResets(FILE* f, uint64_t offset, uint64_t size) {
  std::vector<uint8_t> data(size);
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0 || std::fread(data.data(), 1, size, f) != size) return 0;
  size_t resets = 0, at = 0;
  while (at < size) {
    uint8_t c = data[at];
    if (c == 0) break;
    if (c < 0x80) {
      resets += c == 1;
      at += 3 + ((data[at + 1] << 8) | data[at + 2]) + 1;
    } else {
      resets += ((c >> 5) & 3) == 3;
      at += 6 + ((data[at + 3] << 8) | data[at + 4]) + (((c >> 5) & 3) >= 2 ? 1 : 0);
    }
  }
  return resets;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Entries whose content an earlier entry already has.
std::vector<bool> Copies(const std::vector<Entry>& entries) {
  std::vector<bool> copy(entries.size());
  std::map<std::pair<size_t, size_t>, std::vector<size_t>> seen;  // (size, hash) -> entries
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string data = ReadAll(entries[i].source);
    std::vector<size_t>& same = seen[{data.size(), std::hash<std::string>()(data)}];
    for (size_t j : same) copy[i] = copy[i] || ReadAll(entries[j].source) == data;
    if (!copy[i]) same.push_back(i);
  }
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pack_table LIST CONFIG...\n";
    return 2;
  }
  std::vector<Entry> entries;
  std::ifstream list(argv[1]);
  std::string line;
  while (std::getline(list, line)) {
    size_t tab = line.find('\t');
    if (line.size() < 3 || tab == std::string::npos) continue;
    entries.push_back({line[0] == 'x', line.substr(2, tab - 2), line.substr(tab + 1)});
  }
  std::string out = std::string(argv[1]) + ".7z";
  std::printf("%-24s %12s %7s %8s %9s %8s\n", "config", "bytes", "folders", "units", "dict MiB", "seconds");
  for (int a = 2; a < argc; ++a) {
    std::string config = argv[a];
    std::string name = config.substr(0, config.find(':'));
    uint32_t level = 6;
    bool bcj2 = false, unique = false;
    WriterOptions options;
    options.fitDictionaries = true;
    options.solidBlockSize = 0;
    std::stringstream keys(config.find(':') == std::string::npos ? "" : config.substr(config.find(':') + 1));
    std::string kv;
    while (std::getline(keys, kv, ',')) {
      std::string key = kv.substr(0, kv.find('=')), value = kv.substr(kv.find('=') + 1);
      if (key == "level") level = static_cast<uint32_t>(std::stoul(value));
      else if (key == "block") options.solidBlockSize = Size(value);
      else if (key == "segment") options.segmentSize = Size(value);
      else if (key == "piece") options.pieceSize = Size(value);
      else if (key == "prime") options.primeSize = Size(value);
      else if (key == "dict") options.minDictionary = static_cast<uint32_t>(Size(value));
      else if (key == "order") options.similarityOrder = value == "1";
      else if (key == "bcj2") bcj2 = value == "1";
      else if (key == "unique") unique = value == "1";
      else if (key == "threads") options.threads = std::stoul(value) ? static_cast<unsigned>(std::stoul(value))
                                                                      : std::thread::hardware_concurrency();
      else {
        std::cerr << "unknown key " << key << "\n";
        return 2;
      }
    }
    if (options.solidBlockSize == 0) options.solidBlockSize = UINT64_MAX;
    options.method = MethodChain::Lzma2(level);
    ArchiveWriter writer(options);
    std::vector<bool> copy = unique ? Copies(entries) : std::vector<bool>(entries.size());
    for (bool code : {false, true}) {
      if (code && bcj2) writer.SetMethod(MethodChain::Lzma2(level).UseBcj2());
      else if (code) writer.SetMethod(MethodChain::Lzma2(level).AddFilter(FilterKind::Bcj));
      for (size_t i = 0; i < entries.size(); ++i)
        if (const Entry& e = entries[i]; e.code == code && !copy[i] && !writer.AddFileFromPath(e.name, e.source)) {
          std::cerr << writer.LastError() << "\n";
          return 1;
        }
    }
    auto start = std::chrono::steady_clock::now();
    if (!writer.WriteTo(out)) {
      std::cerr << writer.LastError() << "\n";
      return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* f = std::fopen(out.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long bytes = std::ftell(f);
    size_t units = 0;
    uint64_t offset = 32, dict = 0;
    for (const archive_writer::FolderRecord& folder : writer.Folders()) {
      // A four-stream folder is one unit; its LZMA2 streams are not walked.
      size_t resets = folder.packSizes.size() == 1 ? CountResets(f, offset, folder.packSizes[0]) : 0;
      units += resets > 0 ? resets : 1;
      for (uint64_t packed : folder.packSizes) offset += packed;
      for (const auto& c : folder.coders)
        if (c.methodId == archive_writer::method_id::kLzma2) dict = std::max(dict, Lzma2DictionarySize(c.properties[0]));
    }
    std::fclose(f);
    std::printf("%-24s %12ld %7zu %8zu %9.1f %8.1f\n", name.c_str(), bytes, writer.Folders().size(), units,
                dict / 1048576.0, seconds);
    std::fflush(stdout);
  }
  std::remove(out.c_str());
  return 0;
}
