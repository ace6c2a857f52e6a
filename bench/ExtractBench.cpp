// Extraction benchmark for the 7z reader core (native). Not a timed test: it
// prints figures for docs/performance.md.
//
//   extract_bench make ARCHIVE SIZE_MIB DICT_MIB PRESET [no-noise]
//                                                  write a one-folder LZMA2 archive of mixed data
//                                                  (no-noise: without the incompressible eighth,
//                                                  which is the slow part to encode)
//   extract_bench null ARCHIVE                     our reader to a null sink vs liblzma's raw decoder
//   extract_bench disk ARCHIVE DIR                 our reader to disk vs bsdtar, same archive
//   extract_bench memory ARCHIVE                   peak resident memory of an extraction (child process)
//   extract_bench make-blocks ARCHIVE BLOCKS MIB_EACH DICT_MIB PRESET
//                                                  write BLOCKS solid LZMA2 folders of MIB_EACH MiB each
//                                                  (noise-free mix), one file per folder
//   extract_bench blocks ARCHIVE                   whole extraction to a null sink vs the sum of
//                                                  extracting each folder's items alone
//   extract_bench extract ARCHIVE [DIR]            one extraction (null sink, or files below DIR), timed
//   extract_bench folders ARCHIVE                  every folder's packed stream and filter chain, for
//                                                  raw_decode (bench/RawDecode.cpp)
//   extract_bench offset ARCHIVE                   where the archive starts in the file (an installer)
// DECODE_AHEAD_MIB in the environment sets the reader's decode-ahead cap (default
// the reader's own; 0 turns it off).
#include <lzma.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/posix/FdInStream.h"
#include "archive/writer/ArchiveWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Each comparison alternates its two sides this many times (BENCH_ROUNDS,
// default 5) and counts the fastest run of each: on a shared machine the
// slower runs measure the neighbours.
int Rounds() {
  const char* rounds = std::getenv("BENCH_ROUNDS");
  int n = rounds ? std::atoi(rounds) : 5;
  return n > 0 ? n : 1;
}

// Sends every item to a null sink, or to files below a folder.
class Extractor : public ExtractCallback, public ItemSink {
 public:
  Extractor(ArchiveReader* reader, const std::string& folder) : reader_(reader), folder_(folder) {}
  ~Extractor() override { CloseFile(); }
  uint64_t bytes = 0;
  int failures = 0;
  int32_t SetTotal(uint64_t) override { return 0; }
  int32_t SetCompleted(uint64_t) override { return 0; }
  int32_t BeginItem(uint32_t index, ExtractMode, ItemSink** sink) override {
    *sink = this;
    if (folder_.empty() || reader_->Item(index).isFolder) return 0;
    uint32_t length = 0;
    const WChar* name = reader_->ItemName(index, &length);
    std::string path = folder_ + "/";
    for (uint32_t i = 0; i < length; ++i)
      path += name[i] == '\\' ? '/' : static_cast<char>(name[i] < 0x80 ? name[i] : '_');
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {  // a payload tree: its folders may come after their files or not at all
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
      file_ = std::fopen(path.c_str(), "wb");
    }
    return file_ ? 0 : 1;
  }
  int32_t EndItem(uint32_t, ItemStatus status) override {
    if (status != ItemStatus::kOk) ++failures;
    return CloseFile() ? 0 : 1;
  }
  int32_t Write(const uint8_t* data, size_t size) override {
    bytes += size;
    if (file_ && std::fwrite(data, 1, size, file_) != size) return 1;
    return 0;
  }

 private:
  bool CloseFile() {
    bool ok = true;
    if (file_) ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }
  ArchiveReader* reader_;
  std::string folder_;
  FILE* file_ = nullptr;
};

bool ExtractWithReader(const char* archive, const std::string& folder, uint64_t* bytes,
                       uint32_t onlyFolder = 0xFFFFFFFFu) {
  FdInStream in(archive);
  if (!in.IsOpen()) return false;
  ArchiveReader reader;
  // DECODE_AHEAD_MIB: the reader's decode-ahead cap for this run (0: off).
  if (const char* ahead = std::getenv("DECODE_AHEAD_MIB")) reader.SetDecodeAhead(std::strtoull(ahead, nullptr, 10) << 20);
  if (reader.Open(&in, nullptr) != OpenStatus::kOk) return false;
  Extractor extractor(&reader, folder);
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i < reader.ItemCount(); ++i) {
    if (reader.Item(i).hasStream && reader.Item(i).folder == onlyFolder) indices.push_back(i);
  }
  ExtractStatus status = onlyFolder == 0xFFFFFFFFu
                             ? reader.ExtractItems(nullptr, kAllItems, false, &extractor)
                             : reader.ExtractItems(indices.data(), static_cast<uint32_t>(indices.size()), false, &extractor);
  if (status != ExtractStatus::kOk) return false;
  *bytes = extractor.bytes;
  return extractor.failures == 0;
}

// Mixed data, one MiB at a time: text, real machine code and libraries from
// the system, structured tables, and incompressible noise.
bool MakePayload(const std::string& path, uint64_t mib, bool noise) {
  std::vector<uint8_t> pool;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/bin"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (pool.size() >= (96u << 20)) break;
      if (!entry.is_regular_file(ec) || entry.file_size(ec) < 65536) continue;
      FILE* f = std::fopen(entry.path().c_str(), "rb");
      if (!f) continue;
      std::vector<uint8_t> bytes(static_cast<size_t>(entry.file_size(ec)));
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
      std::fclose(f);
      pool.insert(pool.end(), bytes.begin(), bytes.end());
    }
  }
  if (pool.size() < (1u << 20)) return false;
  static const char* const kWords[] = {"render ", "node ", "install ", "package ", "the ", "of ", "folder\n",
                                       "0x1F40 ", "value=", "\"name\": ", "setup ", "Korvane "};
  std::mt19937_64 rng(42);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::vector<uint8_t> block(1 << 20);
  size_t poolAt = 0;
  for (uint64_t i = 0; i < mib; ++i) {
    switch (noise ? i % 8 : i % 6) {
      case 0:
      case 1: {  // text
        size_t n = 0;
        while (n < block.size()) {
          const char* w = kWords[rng() % 12];
          for (; *w && n < block.size(); ++w) block[n++] = static_cast<uint8_t>(*w);
        }
        break;
      }
      case 2:
      case 3:
      case 4: {  // code and libraries
        for (size_t n = 0; n < block.size(); ++n) block[n] = pool[(poolAt + n) % pool.size()];
        poolAt = (poolAt + block.size()) % pool.size();
        break;
      }
      case 5: {  // tables of slowly changing little-endian numbers
        uint32_t v = static_cast<uint32_t>(rng());
        for (size_t n = 0; n < block.size(); n += 4) {
          v += static_cast<uint32_t>(rng() % 64);
          std::memcpy(&block[n], &v, 4);
        }
        break;
      }
      default:  // noise (already compressed media and the like)
        for (size_t n = 0; n < block.size(); n += 8) {
          uint64_t r = rng();
          std::memcpy(&block[n], &r, 8);
        }
    }
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return false;
  }
  return std::fclose(out) == 0;
}

int Make(const char* archive, uint64_t mib, uint32_t dictMib, uint32_t preset, bool noise) {
  std::string payload = std::string(archive) + ".payload";
  auto start = Clock::now();
  if (!MakePayload(payload, mib, noise)) {
    std::fprintf(stderr, "cannot make the payload\n");
    return 1;
  }
  double payloadTime = Seconds(start);
  archive_writer::WriterOptions options;
  options.method = archive_writer::MethodChain::Lzma2(preset);
  options.method.dictSize = dictMib << 20;
  options.encodeHeader = false;  // keeps the packed stream at a known place for the raw decoder
  archive_writer::ArchiveWriter writer(options);
  if (!writer.AddFileFromPath("payload.bin", payload) || !writer.WriteTo(archive)) {
    std::fprintf(stderr, "%s\n", writer.LastError().c_str());
    return 1;
  }
  std::remove(payload.c_str());
  const auto& folder = writer.Folders().at(0);
  std::printf("made %s: %llu MiB of data, LZMA2 preset %u, dictionary %u MiB, packed %llu bytes, %.1f s (payload %.1f s)\n", archive,
              static_cast<unsigned long long>(mib), preset, dictMib,
              static_cast<unsigned long long>(folder.packSizes[0]), Seconds(start), payloadTime);
  return 0;
}

int MakeBlocks(const char* archive, uint32_t blocks, uint64_t mibEach, uint32_t dictMib, uint32_t preset) {
  auto start = Clock::now();
  archive_writer::WriterOptions options;
  options.method = archive_writer::MethodChain::Lzma2(preset);
  options.method.dictSize = dictMib << 20;
  archive_writer::ArchiveWriter writer(options);
  std::vector<std::string> payloads;
  for (uint32_t b = 0; b < blocks; ++b) {
    std::string payload = std::string(archive) + ".payload" + std::to_string(b);
    // The same mix in every block: each takes about the same time to decode.
    if (!MakePayload(payload, mibEach, false)) return 1;
    payloads.push_back(payload);
    if (b > 0) writer.StartNewFolder();
    if (!writer.AddFileFromPath("block" + std::to_string(b) + ".bin", payload)) {
      std::fprintf(stderr, "%s\n", writer.LastError().c_str());
      return 1;
    }
  }
  if (!writer.WriteTo(archive)) {
    std::fprintf(stderr, "%s\n", writer.LastError().c_str());
    return 1;
  }
  for (const std::string& p : payloads) std::remove(p.c_str());
  std::printf("made %s: %u blocks of %llu MiB, LZMA2 preset %u, dictionary %u MiB, %zu folders, %.1f s\n", archive,
              blocks, static_cast<unsigned long long>(mibEach), preset, dictMib, writer.Folders().size(),
              Seconds(start));
  return 0;
}

// The whole archive against the sum of its folders extracted one at a time
// (each alone, so nothing runs ahead): the single-thread decode time of the blocks.
int Blocks(const char* archive) {
  FdInStream in(archive);
  ArchiveReader reader;
  if (!in.IsOpen() || reader.Open(&in, nullptr) != OpenStatus::kOk) return 1;
  uint32_t folders = 0;
  for (uint32_t i = 0; i < reader.ItemCount(); ++i) {
    if (reader.Item(i).hasStream) folders = std::max(folders, reader.Item(i).folder + 1);
  }
  // Alternating rounds, the faster of each side counts (as in Null).
  double sum = 1e30, whole = 1e30;
  uint64_t sumBytes = 0, wholeBytes = 0;
  for (int round = 0; round < Rounds(); ++round) {
    double roundSum = 0;
    sumBytes = 0;
    for (uint32_t f = 0; f < folders; ++f) {
      uint64_t bytes = 0;
      auto start = Clock::now();
      if (!ExtractWithReader(archive, "", &bytes, f)) return 1;
      roundSum += Seconds(start);
      sumBytes += bytes;
    }
    sum = std::min(sum, roundSum);
    auto start = Clock::now();
    if (!ExtractWithReader(archive, "", &wholeBytes)) return 1;
    whole = std::min(whole, Seconds(start));
  }
  if (sumBytes != wholeBytes) return 1;
  std::printf("several blocks: %u folders, %llu bytes; whole extraction %.2f s; sum of the folders alone %.2f s; "
              "ratio %.3f\n",
              folders, static_cast<unsigned long long>(wholeBytes), whole, sum, whole / sum);
  return 0;
}

// Every folder's packed stream for raw_decode: where it lies in the file and its
// filter chain in liblzma's (encoder) order, from the coder that gives the
// folder's output down to the one that reads the packed stream. Only plain
// chains (one-in one-out coders, one pack stream) can be decoded by liblzma
// alone.
int Folders(const char* archive) {
  FdInStream in(archive);
  ArchiveReader reader;
  if (!in.IsOpen() || reader.Open(&in, nullptr) != OpenStatus::kOk) return 1;
  const StreamsInfo& streams = reader.Model().streams;
  for (uint32_t f = 0; f < streams.folders.Size(); ++f) {
    const FolderInfo& folder = streams.folders[f];
    uint32_t coders = static_cast<uint32_t>(folder.coders.Size());
    // With one-in one-out coders, coder i owns in-stream i and out-stream i.
    bool plain = folder.packedInStreams.Size() == 1 && folder.bindPairs.Size() == coders - 1 &&
                 folder.mainOutStream < coders;
    std::string chain;
    uint32_t c = folder.mainOutStream;
    for (uint32_t step = 0; plain && step < coders; ++step) {
      const CoderInfo& coder = folder.coders[c];
      const char* name = coder.methodId == kMethodLzma2 ? "lzma2"
                         : coder.methodId == kMethodLzma ? "lzma"
                         : coder.methodId == kMethodBcj ? "x86"
                         : coder.methodId == kMethodDelta ? "delta" : nullptr;
      plain = name && coder.numInStreams == 1 && coder.numOutStreams == 1 && coder.propertiesSize <= kMaxCoderProperties;
      if (!plain) break;
      chain += (step ? "," : "") + std::string(name) + ":";
      for (uint32_t p = 0; p < coder.propertiesSize; ++p) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", coder.properties[p]);
        chain += hex;
      }
      if (step + 1 == coders) {
        plain = folder.packedInStreams[0] == c;
        break;
      }
      uint32_t next = coders;
      for (uint32_t b = 0; b < folder.bindPairs.Size(); ++b)
        if (folder.bindPairs[b].inIndex == c) next = folder.bindPairs[b].outIndex;
      plain = next < coders;
      c = next;
    }
    if (!plain) {
      std::fprintf(stderr, "folder %u: not a plain filter chain\n", f);
      return 1;
    }
    std::printf("folder %u %llu %llu %llu %s\n", f,
                static_cast<unsigned long long>(reader.ArchiveOffset() + 32 + streams.packOffsets[folder.firstPackStream]),
                static_cast<unsigned long long>(streams.packSizes[folder.firstPackStream]),
                static_cast<unsigned long long>(folder.UnpackSize()), chain.c_str());
  }
  return 0;
}

// liblzma alone on the same packed stream: the floor our reader is measured against.
bool RawDecode(const char* archive, uint64_t* produced) {
  FILE* f = std::fopen(archive, "rb");
  if (!f) return false;
  uint8_t header[32];
  if (std::fread(header, 1, 32, f) != 32) return false;
  uint64_t nextHeaderOffset;
  std::memcpy(&nextHeaderOffset, header + 12, 8);
  // One folder, pack position 0, plain header: the packed stream fills
  // everything between the signature header and the next header. Its
  // dictionary byte is the LZMA2 coder's property in that header.
  std::vector<uint8_t> next(4096);
  fseeko(f, static_cast<off_t>(32 + nextHeaderOffset), SEEK_SET);
  next.resize(std::fread(next.data(), 1, next.size(), f));
  const uint8_t lzma2Coder[] = {0x21, 0x21, 0x01};
  auto it = std::search(next.begin(), next.end(), lzma2Coder, lzma2Coder + 3);
  if (it == next.end() || it + 3 >= next.end()) return false;
  uint8_t dictProp = *(it + 3);
  lzma_options_lzma options{};
  lzma_filter prop = {LZMA_FILTER_LZMA2, nullptr};
  if (lzma_properties_decode(&prop, nullptr, &dictProp, 1) != LZMA_OK) return false;
  options = *static_cast<lzma_options_lzma*>(prop.options);
  free(prop.options);
  lzma_filter chain[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, chain) != LZMA_OK) return false;
  fseeko(f, 32, SEEK_SET);
  std::vector<uint8_t> in(1 << 20), out(1 << 20);
  uint64_t left = nextHeaderOffset;
  *produced = 0;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    if (strm.avail_in == 0 && left > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(left, in.size()));
      size_t got = std::fread(in.data(), 1, want, f);
      if (got == 0) break;
      left -= got;
      strm.next_in = in.data();
      strm.avail_in = got;
    }
    strm.next_out = out.data();
    strm.avail_out = out.size();
    ret = lzma_code(&strm, LZMA_RUN);
    *produced += out.size() - strm.avail_out;
  }
  lzma_end(&strm);
  std::fclose(f);
  return ret == LZMA_STREAM_END;
}

// The two sides alternate (see Rounds) and the fastest run of each counts, so that the
// page cache and a busy machine favour neither.
int Null(const char* archive) {
  uint64_t ours = 0, raw = 0;
  double oursTime = 1e30, rawTime = 1e30;
  for (int round = 0; round < Rounds(); ++round) {
    auto start = Clock::now();
    if (!RawDecode(archive, &raw)) return 1;
    rawTime = std::min(rawTime, Seconds(start));
    start = Clock::now();
    if (!ExtractWithReader(archive, "", &ours)) return 1;
    oursTime = std::min(oursTime, Seconds(start));
  }
  if (ours != raw) {
    std::fprintf(stderr, "byte counts differ: %llu vs %llu\n", static_cast<unsigned long long>(ours),
                 static_cast<unsigned long long>(raw));
    return 1;
  }
  std::printf("null sink: %llu bytes; our reader %.2f s (%.1f MiB/s); liblzma raw decoder %.2f s (%.1f MiB/s); "
              "ratio %.3f\n",
              static_cast<unsigned long long>(ours), oursTime, ours / oursTime / 1048576.0, rawTime,
              raw / rawTime / 1048576.0, oursTime / rawTime);
  return 0;
}

int Disk(const char* archive, const std::string& folder) {
  std::string ours = folder + "/ours", theirs = folder + "/bsdtar";
  uint64_t bytes = 0;
  double oursTime = 1e30, theirTime = 1e30;
  for (int round = 0; round < Rounds(); ++round) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(ours);
    std::filesystem::create_directories(theirs);
    auto start = Clock::now();
    if (!ExtractWithReader(archive, ours, &bytes)) return 1;
    oursTime = std::min(oursTime, Seconds(start));
    start = Clock::now();
    std::string command = "bsdtar -xf '" + std::string(archive) + "' -C '" + theirs + "'";
    if (std::system(command.c_str()) != 0) return 1;
    theirTime = std::min(theirTime, Seconds(start));
  }
  std::printf("to disk: %llu bytes; our reader %.2f s; bsdtar %.2f s; ratio %.3f\n",
              static_cast<unsigned long long>(bytes), oursTime, theirTime, oursTime / theirTime);
  std::filesystem::remove_all(folder);
  return 0;
}

// Peak resident memory of a child that runs the extraction (our reader to a
// null sink), and of bsdtar extracting the same archive to stdout, for scale.
int Memory(const char* self, const char* archive) {
  auto peak = [](const std::vector<std::string>& args, double* seconds) -> long {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    *seconds = Seconds(start);
    return usage.ru_maxrss;  // KiB
  };
  double oursTime = 0, theirTime = 0;
  long ours = peak({self, "null-only", archive}, &oursTime);
  long theirs = peak({"bsdtar", "-xOf", archive}, &theirTime);
  if (ours < 0 || theirs < 0) return 1;
  std::printf("peak memory: our reader %.1f MiB (%.1f s); bsdtar %.1f MiB (%.1f s)\n", ours / 1024.0, oursTime,
              theirs / 1024.0, theirTime);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && (argc == 6 || (argc == 7 && std::string(argv[6]) == "no-noise")))
    return Make(argv[2], std::strtoull(argv[3], nullptr, 10), static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)), argc == 6);
  if (mode == "null" && argc == 3) return Null(argv[2]);
  if (mode == "null-only" && argc == 3) {
    uint64_t bytes = 0;
    return ExtractWithReader(argv[2], "", &bytes) ? 0 : 1;
  }
  if (mode == "extract" && (argc == 3 || argc == 4)) {
    uint64_t bytes = 0;
    auto start = Clock::now();
    if (!ExtractWithReader(argv[2], argc == 4 ? argv[3] : "", &bytes)) return 1;
    std::printf("extract: %llu bytes, %.3f s\n", static_cast<unsigned long long>(bytes), Seconds(start));
    return 0;
  }
  if (mode == "folders" && argc == 3) return Folders(argv[2]);
  if (mode == "offset" && argc == 3) {
    FdInStream in(argv[2]);
    ArchiveReader reader;
    if (!in.IsOpen() || reader.Open(&in, nullptr) != OpenStatus::kOk) return 1;
    std::printf("%llu\n", static_cast<unsigned long long>(reader.ArchiveOffset()));
    return 0;
  }
  if (mode == "disk" && argc == 4) return Disk(argv[2], argv[3]);
  if (mode == "memory" && argc == 3) return Memory(argv[0], argv[2]);
  if (mode == "make-blocks" && argc == 7)
    return MakeBlocks(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                      std::strtoull(argv[4], nullptr, 10), static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                      static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)));
  if (mode == "blocks" && argc == 3) return Blocks(argv[2]);
  std::fprintf(stderr,
               "usage: extract_bench make ARCHIVE SIZE_MIB DICT_MIB PRESET [no-noise] | null ARCHIVE | disk ARCHIVE DIR | "
               "memory ARCHIVE | extract ARCHIVE [DIR] | folders ARCHIVE | offset ARCHIVE | make-blocks ARCHIVE BLOCKS MIB_EACH DICT_MIB PRESET | blocks ARCHIVE\n");
  return 2;
}
