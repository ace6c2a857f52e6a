#pragma once
// String resources of the stub's own module (language 1033).
#include <cstdint>
#include "base/Strings.h"

// The string with that id, or an empty text when the id is missing. A string
// cut by a NUL ends there. Any length loads: long strings take a growing buffer.
WideString LoadResourceText(uint32_t id);
void LoadResourceText(uint32_t id, WideString& text);

// LoadResourceText(id) with every "{0}" replaced by argument, left to right; a
// "{0}" inside the inserted argument stays as it is.
WideString FormatResourceText(uint32_t id, const WideString& argument);
