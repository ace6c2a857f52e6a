#include "tests/tools/builder/BuilderTestFiles.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "tools/builder/pe/PeImage.h"
#include "tools/builder/pe/VersionBlock.h"
#include "tools/builder/support/Text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace builder_test {

bool BuildInstaller(const builder::BuildOptions& options, std::string* error, std::vector<std::string>* notes,
                    builder::BuildReport* report) {
  builder::Diagnostics diagnostics(options.strict);
  bool ok = builder::BuildInstaller(options, &diagnostics, report);
  notes->insert(notes->end(), diagnostics.Warnings().begin(), diagnostics.Warnings().end());
  if (!ok) *error = diagnostics.FirstError();
  return ok;
}

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  path_ = fs::temp_directory_path() /
          ("builder-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  // Lists direct children only, files and folders alike, without descending. The iteration order
  // is unspecified, so a caller comparing several names should sort them first.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MinimalPe(size_t size, uint16_t machine) {
  std::string image(size < 0x200 ? 0x200 : size, '\0');
  // Both writers store the low byte first, as PE fields require: 0x8664 becomes the bytes 64 86.
  auto put16 = [&](size_t at, uint16_t v) { image[at] = char(v & 0xFF); image[at + 1] = char(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v)); put16(at + 2, uint16_t(v >> 16)); };
  image[0] = 'M';
  image[1] = 'Z';
  // The four bytes at 0x3C tell a PE reader where the signature starts, so this value must match
  // the offset used in the next statement.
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
  // The first call only measures and the second fills the buffer. With an explicit length the
  // count includes no terminator, so the string gets no stray null at its end. Empty text returns
  // earlier because the API rejects a length of zero.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}
#else
std::string ShellQuoted(const std::string& arg) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
#endif
}  // namespace

int RunBuilder(const std::vector<std::string>& args, std::string* output, const fs::path& outputFile, void* job) {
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
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    CloseHandle(out);
    return -1;
  }
  if (job && !AssignProcessToJobObject(job, pi.hProcess)) TerminateProcess(pi.hProcess, 255);
  ResumeThread(pi.hThread);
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
  command += " >" + ShellQuoted(outputFile.string()) + " 2>&1 </dev/null";
  (void)job;
  int status = std::system(command.c_str());
  if (output) *output = ReadFile(outputFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}
#endif

}  // namespace builder_test


namespace builder_test {

namespace {

void Append16(std::string* b, uint16_t v) { b->append({char(v & 0xFF), char(v >> 8)}); }
void Append32(std::string* b, uint32_t v) {
  Append16(b, uint16_t(v));
  Append16(b, uint16_t(v >> 16));
}

builder::Resource Make(uint16_t type, uint16_t name, std::string data) {
  return builder::NumberedResource(type, name, 1033, std::move(data));
}

// A string table block (16 strings) with the given strings at their slots.
std::string StringBlock(const std::vector<std::pair<int, std::u16string>>& strings) {
  // Each slot is a 16-bit length followed by that many UTF-16 units, with no terminator. Unused
  // slots still take a zero length, so a block without strings is 32 bytes. If a slot is given
  // twice the last string wins, and slots outside 0 to 15 are ignored.
  std::string block;
  for (int slot = 0; slot < 16; ++slot) {
    std::u16string text;
    for (const auto& s : strings)
      if (s.first == slot) text = s.second;
    Append16(&block, uint16_t(text.size()));
    for (char16_t c : text) Append16(&block, uint16_t(c));
  }
  return block;
}

}  // namespace

const char kStubManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <dependency>\n"
    "    <dependentAssembly>\n"
    "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"\n"
    "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
    "    </dependentAssembly>\n"
    "  </dependency>\n"
    "  <description>Your application description here.</description>\n"
    "</assembly>\n";

std::string StubVersionBlock() {
  builder::VersionNode root;
  root.key = u"VS_VERSION_INFO";
  std::string fixed;
  for (uint32_t v : {0xFEEF04BDu, 0x10000u, 0x130000u, 0x3Bu, 0x130000u, 0x3Bu, 0x3Fu, 0u, 4u, 1u, 0u, 0u, 0u})
    Append32(&fixed, v);
  root.value = fixed;
  builder::VersionNode info, table, var, translation;
  info.key = u"StringFileInfo";
  info.type = 1;
  table.key = u"040904b0";
  table.type = 1;
  for (const char* key : {"CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion"}) {
    builder::VersionNode s;
    s.key = Utf8ToUtf16Lenient(key);
    s.type = 1;
    table.children.push_back(s);
  }
  info.children.push_back(table);
  var.key = u"VarFileInfo";
  var.type = 1;
  translation.key = u"Translation";
  Append16(&translation.value, 0x409);
  Append16(&translation.value, 1200);
  var.children.push_back(translation);
  root.children = {info, var};
  for (const auto& kv : {std::pair<const char*, const char*>{"CompanyName", "Halvord Trevalin"},
                         {"FileDescription", "Veltrane Korvane Installer"},
                         {"FileVersion", "19.0.0.59"},
                         {"ProductName", "Veltrane Korvane Installer"},
                         {"ProductVersion", "19.0.0.59"}})
    builder::SetVersionString(&root, kv.first, kv.second);
  std::string block, error;
  builder::BuildVersionBlock(root, &block, &error);
  return block;
}

builder::ResourceList StubLikeResources() {
  builder::ResourceList list;
  list.push_back(Make(builder::kRtDialog, 97, std::string(184, '\x01')));
  list.push_back(Make(builder::kRtString, 1, StringBlock({{7, u"Extraction Failed"}, {8, u"Failed to extract."}})));
  // Block n holds string ids from (n - 1) * 16. Block 188 starts at 2992, so id 3003 sits in slot
  // 11; block 207 starts at 3296, so id 3300 sits in slot 4.
  list.push_back(Make(builder::kRtString, 188, StringBlock({{3003 % 16, u"Cannot create folder '{0}'"}})));
  list.push_back(Make(builder::kRtString, 207, StringBlock({{3300 % 16, u"Extracting"}})));
  list.push_back(Make(builder::kRtVersion, 1, StubVersionBlock()));
  list.push_back(Make(builder::kRtManifest, 1, kStubManifest));
  // One 16-pixel BMP image as icon 1 of group 1.
  std::string icon = MakeIcon({16});
  // Skips the 6-byte header and the single 16-byte directory entry, leaving just the image data.
  list.push_back(Make(builder::kRtIcon, 1, icon.substr(22)));
  // A group entry shares its first 12 bytes with an icon file entry but ends in a 16-bit icon id
  // instead of a 32-bit file offset. The 1 appended next must equal the id of the icon resource
  // above.
  std::string group = icon.substr(0, 6 + 12);
  Append16(&group, 1);
  list.push_back(Make(builder::kRtGroupIcon, 1, group));
  return list;
}

std::string FakeStub(const builder::ResourceList& resources) {
  builder::PeImage image;
  std::string error;
  builder::Diagnostics d;
  // A failed parse skips the resource step, and either failure gives an empty string rather than
  // an exception.
  if (!image.Parse(MinimalPe(0x200), &error) || !image.WriteResources(resources, &d)) return "";
  return image.Bytes();
}

std::string MakeIcon(const std::vector<int>& sizes) {
  std::string head, images;
  Append16(&head, 0);
  Append16(&head, 1);
  Append16(&head, uint16_t(sizes.size()));
  // Image data starts after the whole directory. For sizes 16 and 32 that is 6 + 32 = 38; the
  // first image takes 40 + 1024 + 64 = 1128 bytes, so the second starts at 1166.
  size_t offset = 6 + 16 * sizes.size();
  for (int size : sizes) {
    std::string image;
    if (size >= 256) {
      // Only the signature and a header: the builder copies image data as it is.
      image = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(56, 'p');
    } else {
      Append32(&image, 40);
      Append32(&image, uint32_t(size));
      // The height counts the colour rows and the mask rows together, so it is twice the visible
      // height.
      Append32(&image, uint32_t(size * 2));
      Append16(&image, 1);
      Append16(&image, 32);
      image.append(24, '\0');
      // Colour takes four bytes a pixel; mask rows hold one bit a pixel, rounded up to four bytes,
      // so width 48 needs 8. Filling with the size value makes images of different sizes tell
      // apart.
      image.append(size_t(size) * size * 4 + size_t((size + 31) / 32 * 4) * size, char(size));
    }
    // The width and height fields are one byte each, and the icon format reads 0 as 256.
    head += char(size >= 256 ? 0 : size);
    head += char(size >= 256 ? 0 : size);
    head.append(2, '\0');
    Append16(&head, 1);
    Append16(&head, 32);
    Append32(&head, uint32_t(image.size()));
    Append32(&head, uint32_t(offset));
    offset += image.size();
    images += image;
  }
  return head + images;
}

}  // namespace builder_test
