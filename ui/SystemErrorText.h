#pragma once
// The system's text for a Windows error code or HRESULT.
#include <cstdint>
#include "base/Strings.h"

// The system message (one trailing CR LF removed; inserts such as "%1" kept), or
// "Error #" and the code as eight upper-case hex digits when the system has none.
WideString SystemErrorText(uint32_t code);
