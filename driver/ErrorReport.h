#pragma once
// Where the driver's error boxes go. The stub shows them with ErrorBox; tests
// replace the sink to read the exact text without a window to answer.
#include "base/Char.h"

typedef void (*ErrorSink)(const WChar* text);

// Shows text in the error box (no owner). Callers check Quiet first.
void ReportError(const WChar* text);
// Replaces the sink and returns the previous one; null restores the error box.
ErrorSink ReplaceErrorSinkForTest(ErrorSink sink);
