/*
 * Routes error text through one replaceable sink pointer, falling back to ErrorBox while it is
 * null.
 */
#include "driver/ErrorReport.h"

#include "ui/Messages.h"

namespace {
ErrorSink activeSink = nullptr;
}

void ReportError(const WChar* text) {
  if (activeSink)
    activeSink(text);
  else
    ErrorBox(nullptr, text);
}

ErrorSink ReplaceErrorSinkForTest(ErrorSink sink) {
  ErrorSink previous = activeSink;
  activeSink = sink;
  return previous;
}
