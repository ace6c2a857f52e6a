// A stand-in signing program for the builder's tests: records its arguments
// (one a line) and its standard input in the files named by FAKE_SIGNER_LOG and
// FAKE_SIGNER_LOG.stdin, then "signs": copies -in to -out (as osslsigncode
// would write), or changes its last argument in place (as signtool and most
// sign commands do), adding a certificate table whose last bytes are a mark and
// pointing the PE security directory at it. Exits with FAKE_SIGNER_EXIT
// (default 0). FAKE_SIGNER_DELAY_MS makes it wait that long after recording and
// before signing, like a tool asking a time-stamp server; FAKE_SIGNER_STALL
// names a time-stamp server that accepts and never answers: a run given it
// waits a minute. FAKE_SIGNER_RUNS names
// a file that gets one line of arguments per run. FAKE_SIGNER_MODE
// "nothing" leaves the file as it was, "truncate" cuts it to 1000 bytes: tools
// that end with 0 but sign nothing, or break the file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// file + padding to 8 bytes + a WIN_CERTIFICATE (PKCS#7 type) ending with the
// mark; a PE32+ header's security directory then names it.
std::string AddCertificateTable(std::string file) {
  static const char kMark[] = "SIGNED-BY-FAKE";
  file.append((8 - file.size() % 8) % 8, '\0');
  uint32_t offset = uint32_t(file.size()), length = 8 + 2 + sizeof kMark - 1;
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + i] = char(v >> (8 * i));
  };
  file.append(length, '\0');
  put(offset, length, 4);
  put(offset + 4, 0x0200, 2);
  put(offset + 6, 2, 2);
  file.replace(offset + 10, sizeof kMark - 1, kMark);
  if (file.size() > 0x40 && file.compare(0, 2, "MZ") == 0) {
    uint32_t pe = uint8_t(file[0x3C]) | uint8_t(file[0x3D]) << 8 | uint8_t(file[0x3E]) << 16;
    size_t entry = pe + 24 + 112 + 4 * 8;
    if (entry + 8 <= file.size() && file.compare(pe, 4, std::string("PE\0\0", 4)) == 0) {
      put(entry, offset, 4);
      put(entry + 4, length, 4);
    }
  }
  return file;
}

std::string ReadAll(const std::string& path) {
  std::ifstream from(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(from), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const char* log = getenv("FAKE_SIGNER_LOG");
  if (!log) return 3;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::ofstream record(log, std::ios::binary);
  for (const std::string& a : args) record << a << "\n";
  std::ofstream input(std::string(log) + ".stdin", std::ios::binary);
  input << std::string(std::istreambuf_iterator<char>(std::cin.rdbuf()), std::istreambuf_iterator<char>());
  record.close();
  input.close();
  if (const char* runs = getenv("FAKE_SIGNER_RUNS")) {
    std::ofstream each(runs, std::ios::binary | std::ios::app);
    for (const std::string& a : args) each << a << " ";
    each << "\n";
  }
  if (const char* delay = getenv("FAKE_SIGNER_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(atoi(delay)));
  if (const char* stall = getenv("FAKE_SIGNER_STALL"))
    if (*stall && std::find(args.begin(), args.end(), std::string(stall)) != args.end())
      std::this_thread::sleep_for(std::chrono::seconds(60));
  const char* exitCode = getenv("FAKE_SIGNER_EXIT");
  if (exitCode && atoi(exitCode) != 0) return atoi(exitCode);
  std::string in, out;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-in") in = args[i + 1];
    if (args[i] == "-out") out = args[i + 1];
  }
  std::string mode = getenv("FAKE_SIGNER_MODE") ? getenv("FAKE_SIGNER_MODE") : "";
  if (in.empty() || out.empty()) {
    if (args.empty()) return 0;
    in = out = args.back();
  }
  std::string file = ReadAll(in);
  if (mode == "truncate") file.resize(std::min<size_t>(file.size(), 1000));
  else if (mode != "nothing") file = AddCertificateTable(file);
  std::ofstream(out, std::ios::binary) << file;
  return 0;
}
