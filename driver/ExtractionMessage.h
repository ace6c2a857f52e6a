#pragma once
// Which text, if any, the stub shows when the extraction fails. Kept apart from
// the box itself so the order of the rules is tested without a window.
#include <cstdint>

const uint32_t ResultFalse = 1;            // S_FALSE: no archive found, or a partial result
const uint32_t ResultAbort = 0x80004004u;  // E_ABORT: the user confirmed the abort
const uint32_t ResultFail = 0x80004005u;   // E_FAIL

enum ExtractionMessage {
  NoExtractionMessage,       // quiet mode, or the user cancelled
  DamagedArchiveMessage,     // resource string 8, whatever the engine said
  EngineErrorTextMessage,    // the engine's (or item writer's) own text
  SystemErrorTextMessage,    // the system's text for the result code
};

// The rules in their order: quiet shows nothing; S_FALSE or a corrupt item shows
// the damaged-archive text (the result then counts as E_FAIL); a confirmed abort
// shows nothing; otherwise the engine's text, or the system's when it left none.
ExtractionMessage ChooseExtractionMessage(uint32_t result, bool corrupt, bool quiet, bool hasErrorText);
