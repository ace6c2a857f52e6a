#pragma once
// `verify`: whether an installer is sound and, given the folder it was built
// from, whether it holds exactly that folder. For release pipelines that check
// the artefact they ship rather than trust the build that made it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/payload/PayloadChoice.h"

namespace builder {

struct VerifyFindings {
  std::vector<std::string> passed;       // "layout: ...", one line per check that held
  std::vector<std::string> notes;        // what held but deserves a word (an untrusted signer)
  std::vector<std::string> differences;  // every fault found, in check order
  // The signature as scripts want it: "none", "trusted", "untrusted" (valid,
  // by a certificate this machine does not trust), "unchecked" (the digest
  // holds; no verifier for the signer's signature here) or "bad".
  std::string signatureState = "none";
  std::string signer, checker;
  bool Ok() const { return differences.empty(); }
};

struct VerifyOptions {
  // A folder alone is what most callers compare with.
  VerifyOptions(const std::filesystem::path& folder = std::filesystem::path()) : payload(folder) {}
  std::filesystem::path payload;  // empty: no comparison with a folder
  PayloadChoice choice;           // the build's --exclude, --files, --dereference
  bool strict = false;            // the signer must be trusted (and checked)
};

// Checks the installer's layout (a PE image, its config block as the stub reads
// it, the archive where the stub looks), decodes every item against its CRC,
// checks the signature when the PE header names one (the Authenticode digest
// recomputed from the file and compared with the signed one, nothing after the
// certificate table, the signer's signature and whether this machine trusts
// the signer), and, when options.payload is not empty, compares the items with
// the folder as the build chose from it: the same names, kinds and sizes, and
// file contents with the same SHA-256 as decoded.
VerifyFindings VerifyInstaller(const std::filesystem::path& installer, const VerifyOptions& options);

// The findings as text: what held, then the differences (at most limit, and
// how many more).
void PrintVerifyFindings(const VerifyFindings& findings, FILE* out, size_t limit = 20);

// The findings as one JSON object (every difference).
void PrintVerifyJson(const std::filesystem::path& installer, const VerifyFindings& findings, FILE* out);

}  // namespace builder
