/*
 * Gives tests a temporary folder of their own, byte-exact file reads and writes, a synthetic PE
 * image and a way to run the builder as a child process. The folder lives as long as its
 * ScratchFolder object, so paths made from it are good only within that scope. RunBuilder sends
 * the child's output to a file, waits for the child to end, then reads the file back through
 * ReadFile. It is compiled only where BUILDER_EXE is defined.
 */
#include "BuilderTestFiles.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace builder_test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  // One counter serves the whole process, so two folders differ in name even if random_device
  // gives the same number twice; the random part separates test processes running at once.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  path_ = fs::temp_directory_path() /
          ("builder-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload reports a failed removal, such as a file still open, without throwing;
  // an exception leaving a destructor would end the test process.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MinimalPe(size_t size, uint16_t machine) {
  // The floor of 0x200 keeps every fixed offset below inside the string: the last write ends at
  // 0x98 + 108 + 4 = 0x108. A request for 100 bytes therefore gives 512, while 3000 stays 3000.
  std::string image(size < 0x200 ? 0x200 : size, '\0');
  auto put16 = [&](size_t at, uint16_t v) { image[at] = char(v & 0xFF); image[at + 1] = char(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v)); put16(at + 2, uint16_t(v >> 16)); };
  image[0] = 'M';
  image[1] = 'Z';
  put32(0x3C, 0x80);
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  // File header: machine, no sections, a PE32+ optional header of 240 bytes.
  put16(0x84, machine);
  put16(0x94, 0xF0);
  put16(0x96, 0x22);
  // Optional header: enough for signing tools to find the checksum and the
  // certificate table entry.
  const size_t optional = 0x98;
  put16(optional, 0x20B);
  put32(optional + 32, 0x1000);  // section alignment
  put32(optional + 36, 0x200);   // file alignment
  put32(optional + 56, 0x1000);  // size of image
  put32(optional + 60, 0x200);   // size of headers
  put16(optional + 68, 2);       // GUI subsystem
  put32(optional + 108, 16);     // data directories
  return image;
}

#ifdef BUILDER_EXE
namespace {
#ifdef _WIN32
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}
#else
std::string ShellQuoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
#endif
}  // namespace

int RunBuilder(const std::vector<std::string>& args, std::string* output, const fs::path& outputFile) {
#ifdef _WIN32
  // The build tree's path is a Unix one; Wine shows the root as drive Z:.
  std::wstring program = Wide(BUILDER_EXE);
  for (wchar_t& c : program) if (c == L'/') c = L'\\';
  if (!program.empty() && program[0] == L'\\') program = L"Z:" + program;
  std::wstring command = L"\"" + program + L"\"";
  for (const std::string& arg : args) command += L" \"" + Wide(arg) + L"\"";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(out);
    return -1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(out);
  if (output) *output = ReadFile(outputFile);
  return int(code);
#else
  std::string command = ShellQuoted(BUILDER_EXE);
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  // The order matters: stdout goes to the file first, then 2>&1 points stderr at the same place.
  // Standard input comes from /dev/null, so a builder that reads it sees end of file instead of
  // waiting.
  command += " >" + ShellQuoted(outputFile.string()) + " 2>&1 </dev/null";
  int status = std::system(command.c_str());
  if (output) *output = ReadFile(outputFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}
#endif

}  // namespace builder_test
