// raw_decode FILE FOLDERS.txt: liblzma alone decodes the packed streams listed
// in FOLDERS.txt (written by `extract_bench folders`) one after the other, on
// one thread, into a null sink. This is what a one-core extractor does and is
// the floor the reader's figures are measured against. The same source builds
// twice: raw_decode with the tree's liblzma and raw_decode_system with the
// machine's own (Debian 12: 5.4.1); two liblzma versions cannot share one
// process, hence a program of its own.
//
// Each line of FOLDERS.txt: folder INDEX OFFSET PACKED UNPACKED CHAIN, where
// CHAIN is the filters in encoder order with their property bytes in hex,
// e.g. "lzma2:18", "x86,lzma2:18" or "lzma:5d00000004".
// Prints the library version, every folder's time and the total.
#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Folder {
  unsigned index = 0;
  uint64_t offset = 0, packed = 0, unpacked = 0;
  std::string chain;
};

// Property bytes as hex text.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Builds the raw decoder for CHAIN; the filters' options stay alive in *options.
bool StartDecoder(const std::string& chain, lzma_stream* strm, std::vector<void*>* options) {
  std::vector<lzma_filter> filters;
  size_t at = 0;
  while (at <= chain.size()) {
    size_t comma = chain.find(',', at);
    std::string step = chain.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? chain.size() + 1 : comma + 1;
    size_t colon = step.find(':');
    std::string name = step.substr(0, colon);
    std::vector<uint8_t> props = colon == std::string::npos ? std::vector<uint8_t>() : Hex(step.substr(colon + 1));
    lzma_filter filter = {LZMA_VLI_UNKNOWN, nullptr};
    if (name == "x86") filter.id = LZMA_FILTER_X86;
    else if (name == "lzma2") filter.id = LZMA_FILTER_LZMA2;
    else if (name == "lzma") filter.id = LZMA_FILTER_LZMA1;
    else if (name == "delta") filter.id = LZMA_FILTER_DELTA;
    else return false;
    if (lzma_properties_decode(&filter, nullptr, props.data(), props.size()) != LZMA_OK) return false;
    options->push_back(filter.options);
    filters.push_back(filter);
  }
  filters.push_back({LZMA_VLI_UNKNOWN, nullptr});
  return lzma_raw_decoder(strm, filters.data()) == LZMA_OK;
}

// Decodes one packed stream; false when liblzma fails or the size differs.
bool Decode(int fd, const Folder& folder) {
  lzma_stream strm = LZMA_STREAM_INIT;
  std::vector<void*> options;
  bool ok = StartDecoder(folder.chain, &strm, &options);
  std::vector<uint8_t> in(1 << 20), out(1 << 20);
  uint64_t left = folder.packed, position = folder.offset, produced = 0;
  lzma_ret ret = LZMA_OK;
  while (ok && ret == LZMA_OK && produced < folder.unpacked) {
    if (strm.avail_in == 0 && left > 0) {
      size_t want = static_cast<size_t>(left < in.size() ? left : in.size());
      ssize_t got = pread(fd, in.data(), want, static_cast<off_t>(position));
      if (got <= 0) break;
      left -= static_cast<uint64_t>(got);
      position += static_cast<uint64_t>(got);
      strm.next_in = in.data();
      strm.avail_in = static_cast<size_t>(got);
    }
    strm.next_out = out.data();
    strm.avail_out = out.size();
    ret = lzma_code(&strm, LZMA_RUN);
    produced += out.size() - strm.avail_out;
  }
  lzma_end(&strm);
  for (void* o : options) free(o);
  // LZMA2 ends with its end marker; a 7z LZMA stream may just stop at its size.
  return ok && (ret == LZMA_OK || ret == LZMA_STREAM_END) && produced == folder.unpacked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE FOLDERS.txt\n", argv[0]);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  FILE* list = std::fopen(argv[2], "r");
  if (fd < 0 || !list) {
    std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  std::vector<Folder> folders;
  char chain[256];
  Folder f;
  unsigned long long offset, packed, unpacked;
  while (std::fscanf(list, " folder %u %llu %llu %llu %255s", &f.index, &offset, &packed, &unpacked, chain) == 5) {
    f.offset = offset;
    f.packed = packed;
    f.unpacked = unpacked;
    f.chain = chain;
    folders.push_back(f);
  }
  std::fclose(list);
  if (folders.empty()) {
    std::fprintf(stderr, "no folders in %s\n", argv[2]);
    return 1;
  }
  std::printf("liblzma %s\n", lzma_version_string());
  double total = 0;
  uint64_t bytes = 0;
  for (const Folder& folder : folders) {
    auto start = Clock::now();
    if (!Decode(fd, folder)) {
      std::fprintf(stderr, "folder %u (%s) does not decode\n", folder.index, folder.chain.c_str());
      return 1;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("folder %u: %llu bytes, %.3f s\n", folder.index, static_cast<unsigned long long>(folder.unpacked), seconds);
    total += seconds;
    bytes += folder.unpacked;
  }
  std::printf("total: %llu bytes, %.3f s\n", static_cast<unsigned long long>(bytes), total);
  close(fd);
  return 0;
}
