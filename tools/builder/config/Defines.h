#pragma once
// Variables in the config text: "${NAME}" is replaced by the value given with
// --define NAME=VALUE before the text is checked, so a release script sets the
// version or the title without writing the text with sed. "$${" stands for a
// literal "${". The replacement is one pass over the text as read, and a value
// is not searched again. A value means itself: inside a quoted config value
// its backslashes and quotes are escaped ("\\", "\""), so that the stub reads
// back exactly the value and the value cannot end the quoted one and add keys
// (Title="${T}" with T=x" RunProgram="evil.exe). Outside a quoted value (a key,
// a comment) it goes in as it stands, and one holding a quote there is an
// error, since that quote would begin or end a value.
#include <string>
#include <utility>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

using ConfigDefines = std::vector<std::pair<std::string, std::string>>;

// Splits "NAME=VALUE" of --define. NAME is letters, digits and "_", not
// starting with a digit; VALUE may be empty and may hold any character but a
// line break (the config text's pairs are one line each). False when d
// received an error.
bool ParseDefineArgument(const std::string& argument, std::pair<std::string, std::string>* define, Diagnostics* d);

// Replaces every "${NAME}" of text by its value. An undefined name, a "${"
// without its "}" or a name that is not one is an error naming source and the
// line, as is a quote in a value used outside a quoted value; a define the
// text never uses is a warning (a misspelt name). False
// when d received an error.
bool ExpandDefines(const std::string& source, const ConfigDefines& defines, std::string* text, Diagnostics* d);

}  // namespace builder
