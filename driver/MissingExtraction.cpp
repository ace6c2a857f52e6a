// Compiled only while the extraction library is not part of the build: the run
// then ends at the extraction stage with a failure (exit code 1).
#include "extraction/ExtractionJob.h"

HRESULT RunExtraction(CodecRegistry*, const WideString&, const WideString&, bool, bool& corrupt,
                      WideString& errorText) {
  corrupt = false;
  errorText.Empty();
  return E_NOTIMPL;
}
