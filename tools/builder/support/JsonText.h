#pragma once
// JSON text for the builder's outputs for scripts (list --json, the build
// report, verify): strings escaped as JSON wants them, bytes above 0x7F passed
// through (the builder's texts are UTF-8).
#include <string>

namespace builder {

// value as a JSON string literal, quotes included.
std::string JsonString(const std::string& value);

}  // namespace builder
