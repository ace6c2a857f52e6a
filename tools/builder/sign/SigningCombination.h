#pragma once
// Which signing options belong together. These faults are in the command line
// itself (no file needs to be read to see them), so the command line refuses
// them as usage errors; the build checks them again for callers that fill
// SigningOptions themselves.
#include "tools/builder/sign/Signing.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

// Whether the options go together; false when d received why not.
// timeoutGiven: --sign-timeout was given (its value alone cannot tell, as the
// default is a valid value).
bool CheckSigningCombination(const SigningOptions& options, Diagnostics* d, bool timeoutGiven = false);

}  // namespace builder
