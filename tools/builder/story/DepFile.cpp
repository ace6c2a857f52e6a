#include "tools/builder/story/DepFile.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "tools/builder/story/BuildMessages.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

std::string DepPath(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  std::string text = PathToUtf8((ec ? path : absolute).lexically_normal());
  std::string out;
  for (char c : text) {
#ifdef _WIN32
    if (c == '\\') c = '/';  // a backslash in a depfile escapes
#endif
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

}  // namespace

std::vector<fs::path> NamedInputFiles(const BuildOptions& o) {
  std::vector<fs::path> files;
  for (const fs::path* p : {&o.stub, &o.config, &o.branding.icon, &o.branding.manifest, &o.choice.fileList,
                            &o.signing.cert, &o.signing.key, &o.signing.pfx, &o.signing.passwordFile})
    if (!p->empty()) files.push_back(*p);
  files.insert(files.end(), o.responseFiles.begin(), o.responseFiles.end());
  return files;
}

std::string DepFileText(const fs::path& out, const std::vector<fs::path>& inputs) {
  std::string text = DepPath(out) + ":";
  for (const fs::path& input : inputs) text += " \\\n  " + DepPath(input);
  return text + "\n";
}

bool CheckDepFileTarget(const BuildOptions& o, Diagnostics* d) {
  if (o.depfile.empty()) return true;
  std::vector<fs::path> taken = NamedInputFiles(o);
  taken.push_back(o.out);
  if (!o.report.empty()) taken.push_back(o.report);
  for (const fs::path& file : taken)
    if (SameFile(o.depfile, file)) return d->Error(msg::DepFileIsAnotherFile(o.depfile, file));
  return true;
}

bool WriteDepFile(const BuildOptions& o, const std::vector<PayloadItem>& items, Diagnostics* d) {
  if (o.depfile.empty()) return true;
  std::vector<fs::path> inputs = NamedInputFiles(o);
  inputs.push_back(o.payload);
  for (const PayloadItem& item : items)
    inputs.push_back(item.isFolder ? o.payload / PathFromUtf8(item.archivePath) : item.sourcePath);
  FILE* file = OpenFile(o.depfile, "wb");
  Diagnostics write;
  bool ok = file && WriteBytes(file, DepFileText(o.out, inputs), o.depfile, &write);
  if (file) ok = fclose(file) == 0 && ok;
  if (!ok)
    return d->Error(msg::CannotWriteDepFile(o.depfile, write.Failed() ? write.FirstError() : std::strerror(errno)));
  return true;
}

}  // namespace builder
