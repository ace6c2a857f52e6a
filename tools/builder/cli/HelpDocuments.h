#pragma once
// The man page and the bash completion, both made from the builder's --help
// text (which is made from its option table), so neither keeps a copy of the
// options. The help text's shape is what these read:
//   - blocks separated by blank lines;
//   - a block whose first line is unindented and ends with ':' is a section
//     ("usage:", "build options:", "exit codes:"); other blocks are prose;
//   - in a section, a row is "  LEFT  text": LEFT (an option with its value
//     names, or an exit code) ends at the first run of two spaces, and a line
//     indented as far as the first row's text continues the row above.
// A "<command> options:" section holds that command's options; the "usage:"
// lines name the commands.
#include <string>

namespace builder {

// A troff man page (section 1). version is the --version line.
std::string RenderManPage(const std::string& helpText, const std::string& version, const std::string& defaultStub);

// A bash completion script for the command "installer-builder".
std::string RenderBashCompletion(const std::string& helpText);

}  // namespace builder
