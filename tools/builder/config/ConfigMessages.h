#pragma once
// The config room's own texts, beside the shared forms of support/Catalogue.h.
#include <cstdint>
#include <string>

#include "tools/builder/support/Catalogue.h"

namespace builder {
namespace msg {

// characters: UTF-16 units of the shortest command line the stub can build
// (the temporary folder at a drive's root); longest: what Windows starts.
inline std::string CommandLineTooLong(uint64_t characters, uint64_t longest) {
  return "RunProgram makes a command line of at least " + std::to_string(characters) + " characters, longer than the " +
         std::to_string(longest) + " Windows can start a program with: the installer could not start it";
}

// A fault found after a value that ran over a line break: most likely that
// value lacks its closing quote. line: where the fault itself is.
inline std::string ValueRunsOn(const std::string& key, unsigned line, const std::string& why) {
  return "the value of \"" + key + "\" has no closing double quote on its line; it runs on to line " +
         std::to_string(line) + ", where: " + why;
}

// ${NAME} outside a quoted value, with a quote in NAME's value: it would begin
// or end a value there, so the installer would hold keys the text does not.
inline std::string DefineQuoteOutsideValue(const std::string& name) {
  return "the value of --define " + name + " holds a \" and ${" + name +
         "} stands outside a quoted value, where the quote would begin or end one";
}

}  // namespace msg
}  // namespace builder
