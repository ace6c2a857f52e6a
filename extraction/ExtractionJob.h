#pragma once
// The extraction engine: unpacks every item of the archive appended to the
// running executable into the output folder. With showProgress the archive work
// runs on a worker thread while the calling thread shows the modal progress
// dialog; without it everything runs on the calling thread and no window exists.
#include <windows.h>
#include "archive/ArchiveApi.h"
#include "base/Strings.h"

// Returns S_OK, S_FALSE (no archive in the file), E_ABORT (the user confirmed
// the abort), E_FAIL (the engine's or item writer's own failures, per-item
// errors) or the code the library or the system reported. corrupt is true when
// an item failed with a data, CRC or similar error; errorText is the engine's
// text, else the item writer's, else empty.
HRESULT RunExtraction(CodecRegistry* registry, const WideString& executablePath, const WideString& outputFolder,
                      bool showProgress, bool& corrupt, WideString& errorText);
