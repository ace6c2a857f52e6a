#pragma once
// Application manifest texts: a well-formedness check (elements, attributes,
// comments and declarations, enough to catch a truncated or hand-broken file),
// the Common Controls 6 dependency the progress bar needs, and the requested
// execution level.
#include <string>

namespace builder {

// Empty when text is well-formed XML with one root element named assembly;
// otherwise why not, with the line.
std::string CheckManifest(const std::string& text);

// True when the manifest depends on Microsoft.Windows.Common-Controls 6.x: the
// stub's progress dialog cannot create its progress bar without it.
bool HasCommonControls6(const std::string& text);

// The manifest with requestedExecutionLevel set to level: an existing element's
// level attribute is replaced, otherwise a trustInfo block is added before the
// root's end tag. text must have passed CheckManifest.
std::string SetExecutionLevel(const std::string& text, const std::string& level);

bool IsExecutionLevel(const std::string& level);  // asInvoker, highestAvailable, requireAdministrator

}  // namespace builder
