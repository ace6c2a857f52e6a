// Compiled only while the archive library's Windows glue is not part of the
// build: the stub then has no codecs, and its run ends at the codec stage with
// "Can not load codecs" and exit code 1.
#include "archive/ArchiveApi.h"

CodecRegistry* CodecRegistry::Create() {
  return nullptr;
}
