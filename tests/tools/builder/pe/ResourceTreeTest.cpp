// The resource directory as the builder reads it from a stub and writes it
// back: every entry survives the round trip, and damaged directories are refused.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/pe/PeTestImages.h"
#include "tools/builder/pe/PeImage.h"
#include "tools/builder/pe/ResourceTree.h"

namespace {

using namespace builder;
using builder_test::FakeStub;
using builder_test::StubLikeResources;
using builder_test::ExpectSame;
using builder_test::ReadBack;

TEST(BuilderResources, DirectoryReadsBackAsWritten) {
  ResourceList list = StubLikeResources();
  // Named types and names sort before numbered ones; several languages per name.
  Resource named;
  named.type.text = u"CONFIG";
  named.name.text = u"Second";
  named.language = 1031;
  named.codePage = 1252;
  named.data = "odd length";
  list.push_back(named);
  // The entries are added out of order: Second, then First in 1031 and in 1033. Reading back must
  // give First 1031, First 1033, Second 1031.
  named.name.text = u"First";
  list.push_back(named);
  named.language = 1033;
  list.push_back(named);
  std::string stub = FakeStub(list);
  ASSERT_FALSE(stub.empty());
  ResourceList back = ReadBack(stub);
  // The image is read in directory order, by type, name and language, and ExpectSame compares by
  // index. The expected list therefore has to be sorted the same way.
  std::stable_sort(list.begin(), list.end(), [](const Resource& a, const Resource& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.name != b.name) return a.name < b.name;
    return a.language < b.language;
  });
  ExpectSame(back, list);
  EXPECT_EQ(back[0].name.text, u"First");
  // Writing the same list again gives the same image.
  PeImage image;
  std::string error;
  Diagnostics d;
  ASSERT_TRUE(image.Parse(stub, &error));
  ASSERT_TRUE(image.WriteResources(back, &d)) << d.FirstError();
  EXPECT_EQ(image.Bytes(), stub);
}

TEST(BuilderResources, DamagedDirectoriesAreRefused) {
  std::string stub = FakeStub();
  PeImage image;
  std::string error;
  ASSERT_TRUE(image.Parse(stub, &error));
  uint32_t rva = image.DirectoryAddress(2);
  // Turns the resource directory's address in memory into a file offset. This holds because the
  // resource section is the last one in the fake stub.
  size_t dir = image.Sections().back().rawOffset + (rva - image.Sections().back().virtualAddress);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    const char* errorHas;
  };
  // A table has a 16-byte header, with the count of numbered entries at byte 14, and then 8-byte
  // entries of name and offset. The high bit marks an offset as a table, so 0x80000000 leads back
  // to the root; the walk ends at the third level, where data must come. A count of 65,535 would
  // need 524,280 bytes of entries.
  const Case cases[] = {
      {"type table out of the section", dir + 16 + 4, 0x80000000u | 0x7FFFFF, "outside the resource section"},
      {"table points to itself", dir + 16 + 4, 0x80000000u, "a language entry points to a table"},
      {"name offset out of the section", dir + 16, 0x80FFFFFF, "name lies outside"},
      {"entry count far too large", dir + 14, 0xFFFF, "run past"},
  };
  for (const Case& c : cases) {
    std::string bad = stub;
    bad.replace(c.at, 4, std::string({char(c.value), char(c.value >> 8), char(c.value >> 16), char(c.value >> 24)}));
    PeImage damaged;
    ResourceList list;
    // Parse does not look into the resource directory, so the damage must show only in
    // ReadResources.
    ASSERT_TRUE(damaged.Parse(bad, &error)) << c.name;
    EXPECT_FALSE(damaged.ReadResources(&list, &error)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
