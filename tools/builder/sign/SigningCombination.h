#pragma once
// Which signing options belong together. These faults are in the command line
// itself (no file needs to be read to see them), so the command line refuses
// them as usage errors; the build checks them again for callers that fill
// SigningOptions themselves.
#include <string>

#include "tools/builder/sign/Signing.h"

namespace builder {

// Empty, or why the options cannot go together. timeoutGiven: --sign-timeout
// was given (its value alone cannot tell, as the default is a valid value).
std::string SigningCombinationProblem(const SigningOptions& options, bool timeoutGiven = false);

}  // namespace builder
