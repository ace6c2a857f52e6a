#pragma once
// The man page and the bash completion, both rendered from the builder's help
// parts (HelpParts.h), whose option sections are its option table's rows, so
// neither keeps a copy of the options. The man page's sections are the
// parts' sections ("exit codes" is EXIT STATUS); the completion takes the
// commands from the "usage" lines and each command's options from its
// "<command> options" section.
#include <string>

#include "tools/builder/cli/HelpParts.h"

namespace builder {

// A troff man page (section 1). version is the --version line.
std::string RenderManPage(const HelpParts& help, const std::string& version, const std::string& defaultStub);

// A bash completion script for the command "installer-builder".
std::string RenderBashCompletion(const HelpParts& help);

}  // namespace builder
