#pragma once
// Checks a config text the way the stub will read it, before it goes into an
// installer: the verdict comes from the stub's own parser and UTF-8 decoder, and
// a walk over the same syntax finds the line of the first fault so the author
// can mend it.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/OwnedList.h"
#include "base/Strings.h"
#include "driver/ConfigText.h"
#include "tools/builder/config/Defines.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

struct ConfigCheckResult {
  bool ok = false;
  unsigned line = 0;        // 1-based line of the first fault (0 when ok)
  std::string reason;       // what is wrong there
  // The pairs as the stub sees them (UTF-8), in text order, when ok.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> warnings;  // things the stub accepts but likely unintended
  // The stub parser's own pairs when ok, kept so that the launch is planned
  // from this one parse rather than a second one.
  std::shared_ptr<const OwnedList<ConfigPair>> parsed;
};

ConfigCheckResult CheckConfigText(const std::string& text);

// The config text as read from file, made ready and checked the way the stub
// will read it, before it goes into an installer: UTF-16 and UTF-32 text is
// refused (naming the encoding), a leading UTF-8 byte-order mark (which the stub
// would make part of the first key) removed with a warning, bytes that would
// upset the block's placement refused, then CheckConfigText. Its errors and
// warnings name the file (and line); things the stub accepts but that are
// likely unintended are doubts. *parsed gets the stub parser's pairs. The
// --define values replace their ${NAME} once the byte-order mark is gone,
// before anything is checked.
bool CheckConfigFile(const std::filesystem::path& file, const ConfigDefines& defines, std::string* text,
                     std::shared_ptr<const OwnedList<ConfigPair>>* parsed, Diagnostics* d);

// The keys the stub looks up; any other key is accepted and ignored.
bool IsKnownConfigKey(const std::string& key);

}  // namespace builder
