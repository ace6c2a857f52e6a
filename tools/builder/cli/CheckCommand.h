#pragma once
// installer-builder check: the config text (with its --define values) checked
// as a build would, and the launch it asks for checked against the payload
// when --payload is given, without a stub, an output or any compressing. The
// same exit codes as build, so a CI step can gate on it.
#include "tools/builder/cli/CommandOptions.h"

namespace builder {

int RunCheck(const Invocation& invocation);

}  // namespace builder
