#include "extraction/ExtractionJob.h"

// Placeholder until the engine lands (same day): reports "not implemented" so a
// stub built meanwhile fails visibly instead of claiming success.
HRESULT RunExtraction(CodecRegistry*, const WideString&, const WideString&, bool, bool& corrupt,
                      WideString& errorText) {
  corrupt = false;
  errorText.Empty();
  return E_NOTIMPL;
}
