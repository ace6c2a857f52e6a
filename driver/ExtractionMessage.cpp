/*
 * Maps a failed extraction to a message by first match.
 */
#include "driver/ExtractionMessage.h"

ExtractionMessage ChooseExtractionMessage(uint32_t result, bool corrupt, bool quiet, bool hasErrorText) {
  if (quiet)
    return NoExtractionMessage;
  // Precedes the abort test, so ResultAbort with corrupt set still gives DamagedArchiveMessage.
  if (result == ResultFalse || corrupt)
    return DamagedArchiveMessage;
  if (result == ResultAbort)
    return NoExtractionMessage;
  return hasErrorText ? EngineErrorTextMessage : SystemErrorTextMessage;
}
