#pragma once
// The version resource (VS_VERSIONINFO) as a tree of keyed nodes, so that the
// builder can change its strings and fixed numbers and write it back whole,
// keeping every other node as it was.
#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct VersionNode {
  std::u16string key;
  uint16_t type = 0;     // 1: the value is text (UTF-16), 0: binary
  std::string value;     // raw bytes; text ends with its terminating zero unit
  std::vector<VersionNode> children;
};

// False with *error when data is not a well-formed VS_VERSIONINFO.
bool ParseVersionBlock(const std::string& data, VersionNode* root, std::string* error);
// The block for root; false with *error, naming the value to shorten, when it
// would not fit the 16-bit length fields.
bool BuildVersionBlock(const VersionNode& root, std::string* block, std::string* error);

// The version string keys the builder may set.
const std::vector<std::string>& VersionStringKeys();

// Sets key to value (UTF-8) in every string table, adding it where missing.
// For FileVersion and ProductVersion in the form a.b.c.d (each 0 to 65535)
// also sets the fixed numbers; returns false when the text has another form
// (the string is set all the same).
bool SetVersionString(VersionNode* root, const std::string& key, const std::string& value);

// True when key sets the fixed numbers too (FileVersion, ProductVersion) but
// value is not of the form a.b.c.d, so the fixed numbers, which Windows shows
// as the file's version, would stay as they were.
bool LeavesFixedVersion(const std::string& key, const std::string& value);

// The string value of key in the first string table, as UTF-8 ("" when absent),
// and the fixed file version as "a.b.c.d"; for listings and tests.
std::string GetVersionString(const VersionNode& root, const std::string& key);
std::string FixedFileVersion(const VersionNode& root);

}  // namespace builder
