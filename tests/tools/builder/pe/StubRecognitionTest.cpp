// How the stub is told from other programs.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/pe/PeTestImages.h"
#include "tools/builder/pe/PeImage.h"
#include "tools/builder/pe/StubRecognition.h"

namespace {

using namespace builder;
using builder_test::StubLikeResources;

TEST(BuilderResources, StubIsRecognisedByItsDialogStringsAndVersion) {
  // Each list made this way lacks exactly one resource, so the message can name only what depends
  // on it.
  auto without = [](uint16_t type, uint16_t name) {
    ResourceList list = StubLikeResources();
    RemoveResource(&list, type, name);
    return list;
  };
  ResourceList noTitle = StubLikeResources();
  // Strings are stored in blocks of 16, and string 3300 is in block 3300 / 16 + 1 = 207. The 32
  // zero bytes are 16 length fields of 0: the block is still there, but all its strings are empty.
  for (Resource& r : noTitle)
    if (r.type.id == kRtString && r.name.id == 207) r.data = std::string(32, '\0');
  ResourceList brokenVersion = StubLikeResources();
  // The block is present but cut to 20 bytes, so it is reported as unreadable and not as absent.
  for (Resource& r : brokenVersion)
    if (r.type.id == kRtVersion) r.data.resize(20);
  struct Case {
    const char* name;
    ResourceList list;
    std::string missing;
  };
  const Case cases[] = {
      {"the stub", StubLikeResources(), ""},
      {"no resources", {}, "dialog 97 (the progress dialog), strings 7, 8, 3003 and 3300 of the string table and "
                           "the version block"},
      {"no dialog", without(kRtDialog, 97), "dialog 97 (the progress dialog)"},
      {"no block 1 of strings", without(kRtString, 1), "strings 7 and 8 of the string table"},
      {"string 3300 empty", noTitle, "string 3300 of the string table"},
      {"no version", without(kRtVersion, 1), "the version block"},
      {"damaged version", brokenVersion, "a readable version block"},
  };
  for (const Case& c : cases) {
    std::string missing = MissingStubResources(c.list);
    // The other cases compare only the start of the message. An empty start would match any
    // message, so the complete stub needs its own check.
    if (c.missing.empty()) EXPECT_EQ(missing, "") << c.name;
    else EXPECT_EQ(missing.substr(0, c.missing.size()), c.missing) << c.name;
  }
  EXPECT_EQ(ResourceString(StubLikeResources(), 3003), u"Cannot create folder '{0}'");
}

}  // namespace
