#pragma once
// `verify`: whether an installer is sound and, given the folder it was built
// from, whether it holds exactly that folder. For release pipelines that check
// the artefact they ship rather than trust the build that made it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace builder {

struct VerifyFindings {
  std::vector<std::string> passed;       // "layout: ...", one line per check that held
  std::vector<std::string> differences;  // every fault found, in check order
  bool Ok() const { return differences.empty(); }
};

// Checks the installer's layout (a PE image, its config block as the stub reads
// it, the archive where the stub looks), decodes every item against its CRC,
// checks the signature when the PE header names one, and, when payload is not
// empty, compares the items with the folder: the same names, kinds and sizes,
// and file contents with the same CRC-32 (the stored CRCs, which the decoding
// has just checked against the data).
VerifyFindings VerifyInstaller(const std::filesystem::path& installer, const std::filesystem::path& payload);

// The findings as text: what held, then the differences (at most limit, and
// how many more).
void PrintVerifyFindings(const VerifyFindings& findings, FILE* out, size_t limit = 20);

}  // namespace builder
