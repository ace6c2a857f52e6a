// The builder's own PE resource work: the resource directory read and written
// back, the section it goes into, version strings, icons, manifests, and how the
// stub is told from other programs.
#include <gtest/gtest.h>

#include "BuilderTestFiles.h"
#include "tools/builder/Builder.h"
#include "tools/builder/IconFile.h"
#include "tools/builder/Manifest.h"
#include "tools/builder/PeImage.h"
#include "tools/builder/Signing.h"
#include "tools/builder/StubRecognition.h"
#include "tools/builder/VersionBlock.h"

namespace {

using namespace builder;
using builder_test::FakeStub;
using builder_test::MakeIcon;
using builder_test::StubLikeResources;

// Puts small PE images made in memory through the builder's resource code, then parses the
// resulting bytes again and compares the resource lists. Header fields are also read straight from
// the bytes, so those checks do not rely on the PE class under test. Version blocks, icon groups,
// manifests and stub recognition are tested on single lists and strings with damaged variants
// beside the good ones. The last test runs a whole build in a scratch folder and checks both the
// installer and the untouched stub.
uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller still gets a list, possibly empty or partial, so callers that index it check its size
// first or compare through ExpectSame.
ResourceList ReadBack(const std::string& bytes) {
  PeImage image;
  ResourceList list;
  std::string error;
  EXPECT_TRUE(image.Parse(bytes, &error)) << error;
  EXPECT_TRUE(image.ReadResources(&list, &error)) << error;
  return list;
}

// Order counts: entries are compared index by index. The size assertion keeps the loop within both
// lists, but it leaves only this function, and the calling test goes on.
void ExpectSame(const ResourceList& a, const ResourceList& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].type == b[i].type && a[i].name == b[i].name) << i;
    EXPECT_EQ(a[i].language, b[i].language) << i;
    EXPECT_EQ(a[i].codePage, b[i].codePage) << i;
    EXPECT_EQ(a[i].data, b[i].data) << i;
  }
}

// Appends a section after the last one, as the linker puts .reloc after .rsrc.
std::string WithSectionAfter(const std::string& pe) {
  std::string out = pe;
  // The four bytes at 0x3C hold the offset of the PE signature. The signature (4 bytes) and the
  // file header (20) lie before the optional header.
  size_t optional = Le32(out, 0x3C) + 24;
  // The two bytes at optional - 4 are the size of the optional header, and the section table
  // starts right behind it.
  size_t table = optional + (uint8_t(out[optional - 4]) | uint8_t(out[optional - 3]) << 8);
  // Only the low byte of the section count is read and later written back, which is enough for
  // fewer than 256 sections.
  uint16_t count = uint16_t(uint8_t(out[optional - 18]));
  size_t last = table + 40 * (count - 1);
  // The new section starts at the next 4 KiB boundary after the last one. A section at 0x1000 with
  // a virtual size of 0x1234 would put it at 0x3000.
  uint32_t va = Le32(out, last + 12) + ((Le32(out, last + 8) + 0xFFF) & ~0xFFFu);
  std::string header(".reloc\0\0", 8);
  // In order: virtual size, address, raw size, raw offset, two unused pointers, two 16-bit counts
  // in one zero, and the flags. With the 8-byte name that makes the 40 bytes of a header. The raw
  // offset is the present file size, so this must run before the data is appended.
  for (uint32_t v : {0x200u, va, 0x200u, uint32_t(out.size()), 0u, 0u, 0u, 0x42000040u})
    header.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
  // Overwrites 40 bytes behind the table instead of inserting them, so the raw offsets of the
  // existing sections stay valid. The headers need that much free room.
  out.replace(table + 40 * count, 40, header);
  out[optional - 18] = char(count + 1);
  // A recognisable fill, by which SectionPlacement can tell that this section's data survived a
  // rewrite.
  out.append(0x200, 'R');
  uint32_t image = va + 0x1000;
  // SizeOfImage must cover the new section, whose 0x200 bytes take up one 4 KiB page.
  out.replace(optional + 56, 4, std::string({char(image), char(image >> 8), char(image >> 16), char(image >> 24)}));
  return out;
}

TEST(BuilderResources, DirectoryReadsBackAsWritten) {
  ResourceList list = StubLikeResources();
  // Named types and names sort before numbered ones; several languages per name.
  Resource named;
  named.type.text = u"CONFIG";
  named.name.text = u"Second";
  named.language = 1031;
  named.codePage = 1252;
  // Ten bytes, not a multiple of four, so padding counted as data would show in the comparison.
  named.data = "odd length";
  // One object is changed and added three times: Second in 1031, First in 1031, First in 1033. The
  // entries are out of order on purpose, so the writer has to sort them.
  list.push_back(named);
  named.name.text = u"First";
  list.push_back(named);
  named.language = 1033;
  list.push_back(named);
  std::string stub = FakeStub(list);
  ASSERT_FALSE(stub.empty());
  ResourceList back = ReadBack(stub);
  // Brings the input into the order expected of the directory: by type, then name, then language.
  // Without this the index-wise comparison would fail on correct output.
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
  std::vector<std::string> notes;
  ASSERT_TRUE(image.Parse(stub, &error));
  ASSERT_TRUE(image.WriteResources(back, &notes, &error)) << error;
  // The list read back is written into the image it came from, so any difference in order, padding
  // or header fields shows up here.
  EXPECT_EQ(image.Bytes(), stub);
}

TEST(BuilderResources, DamagedDirectoriesAreRefused) {
  std::string stub = FakeStub();
  PeImage image;
  std::string error;
  ASSERT_TRUE(image.Parse(stub, &error));
  uint32_t rva = image.DirectoryAddress(2);
  // Turns the directory's memory address into a file offset. This relies on the resource section
  // being the last one, as it is in the fake stub.
  size_t dir = image.Sections().back().rawOffset + (rva - image.Sections().back().virtualAddress);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    const char* errorHas;
  };
  // The root table has a 16-byte header with the count of numbered entries at 14, followed by
  // 8-byte entries: name or id, then offset. The top bit marks a text name or a subtable. Offset 0
  // with that bit leads back to the root, and the reader stops at the third level, where a table
  // is not allowed. Writing 0xFFFF at 14 also clears the low half of the first entry's id.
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
    // Parsing must still succeed: the damage lies inside the resource data, and reading the
    // directory is what has to find it.
    ASSERT_TRUE(damaged.Parse(bad, &error)) << c.name;
    EXPECT_FALSE(damaged.ReadResources(&list, &error)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
  }
}

TEST(BuilderResources, SectionPlacement) {
  std::string big(70000, 'b');
  ResourceList grown = StubLikeResources();
  // The first entry is dialog 97, whose data is looked up again after the write. At 70,000 bytes
  // it no longer fits the space the old section had.
  grown[0].data = big;
  struct Case {
    const char* name;
    std::string image;
    ResourceList list;
    size_t sections;       // after the write
    const char* lastName;  // of the last section
  };
  std::string stub = FakeStub();
  // Here .rsrc is followed by .reloc and cannot grow without running into it.
  std::string middle = WithSectionAfter(stub);
  const Case cases[] = {
      {"last section grows in place", stub, grown, 1, ".rsrc"},
      {"middle section, fits", middle, StubLikeResources(), 2, ".reloc"},
      {"middle section, grows: a new last section", middle, grown, 3, ".rsrc"},
  };
  // Every case starts from a fresh parse, so no write builds on the result of another.
  for (const Case& c : cases) {
    PeImage image;
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(image.Parse(c.image, &error)) << c.name;
    ASSERT_TRUE(image.WriteResources(c.list, &notes, &error)) << c.name << ": " << error;
    const std::string& out = image.Bytes();
    ASSERT_EQ(image.Sections().size(), c.sections) << c.name;
    const PeSection& last = image.Sections().back();
    EXPECT_EQ(last.name, c.lastName) << c.name;
    // The file ends with the last section, SizeOfImage covers it, no checksum.
    EXPECT_EQ(out.size(), size_t(last.rawOffset) + last.rawSize) << c.name;
    size_t optional = Le32(out, 0x3C) + 24;
    uint32_t sizeOfImage = Le32(out, optional + 56);
    // The end of the last section in memory, rounded up to 4 KiB.
    EXPECT_EQ(sizeOfImage, (last.virtualAddress + last.virtualSize + 0xFFF) & ~0xFFFu) << c.name;
    EXPECT_EQ(Le32(out, optional + 64), 0u) << c.name;
    ResourceList back = ReadBack(out);
    ASSERT_EQ(back.size(), c.list.size()) << c.name;
    EXPECT_EQ(FindResource(back, kRtDialog, 97)->data, c.list[0].data) << c.name;
    if (c.sections == 2) {
      // The section behind the resources must keep its bytes at the end of the file when the
      // resources are rewritten in place.
      EXPECT_EQ(out.substr(out.size() - 0x200), std::string(0x200, 'R')) << c.name;
    }
    if (c.sections == 3) {
      // The old section stays where it was, so the addresses of the sections after it do not move.
      // It gives up its name to the new one.
      EXPECT_EQ(image.Sections()[0].name, ".rsrcold") << c.name;
    }
  }
}

TEST(BuilderResources, ImagesWithDataAfterTheSectionsAreRefused) {
  PeImage image;
  std::string error;
  std::vector<std::string> notes;
  // Trailing data does not stop the parse. The refusal comes from the write, and its message
  // counts the bytes.
  ASSERT_TRUE(image.Parse(FakeStub() + std::string(4096, 'x'), &error));
  EXPECT_FALSE(image.WriteResources(StubLikeResources(), &notes, &error));
  EXPECT_NE(error.find("4096 bytes follow the stub's last section"), std::string::npos) << error;
}

#ifndef _WIN32
// A signed stub: the signature would not match the new resources, so it goes
// (signing the installer comes afterwards) and the rest of the file stays.
TEST(BuilderResources, AStubsOwnSignatureIsDropped) {
  builder_test::ScratchFolder dir;
  std::string stub = FakeStub();
  builder_test::WriteFile(dir / "stub.exe", stub);
  std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  // Makes a self-signed certificate valid for two days, with an unencrypted key so that nothing
  // asks for a password. Both openssl and osslsigncode must be installed for this test to pass.
  ASSERT_EQ(RunProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                   "/CN=Stub Signer", "-keyout", key, "-out", cert}),
            0);
  ASSERT_EQ(RunProgram("osslsigncode", {"sign", "-certs", cert, "-key", key, "-in", (dir / "stub.exe").string(),
                                        "-out", (dir / "signed.exe").string()}),
            0);
  std::string signedStub = builder_test::ReadFile(dir / "signed.exe");
  ASSERT_GT(signedStub.size(), stub.size());
  PeImage image;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(image.Parse(signedStub, &error));
  // Directory 4 is the certificate table. A size other than 0 proves that the image really was
  // signed before the write, so the later check for 0 means something.
  ASSERT_NE(image.DirectorySize(4), 0u);
  ASSERT_TRUE(image.WriteResources(StubLikeResources(), &notes, &error)) << error;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("signature was removed"), std::string::npos);
  EXPECT_EQ(image.DirectorySize(4), 0u);
  // The same resources are written again, so once the signature is cut off the file is as long as
  // the unsigned stub.
  EXPECT_EQ(image.Bytes().size(), stub.size());
  ExpectSame(ReadBack(image.Bytes()), ReadBack(stub));
}
#endif

TEST(BuilderResources, VersionStringsAndFixedNumbers) {
  VersionNode root;
  std::string error;
  ASSERT_TRUE(ParseVersionBlock(builder_test::StubVersionBlock(), &root, &error)) << error;
  // Parsing and rebuilding must give the same bytes, which covers lengths and padding as well as
  // the strings.
  EXPECT_EQ(BuildVersionBlock(root), builder_test::StubVersionBlock());
  EXPECT_EQ(FixedFileVersion(root), "19.0.0.59");
  struct Case {
    const char* key;
    const char* value;
    // The expected return value. It is false when a version key gets a text that is not four
    // numbers of at most 65535; the text is stored all the same.
    bool fourPart;
    const char* fixedAfter;
  };
  // The cases run in this order on one block, and each change stays. The first sets the fixed file
  // version to 2.5.17.65535, and no later row may move it: 65536 does not fit in 16 bits, and
  // 1.2.3 has only three parts.
  const Case cases[] = {
      {"FileVersion", "2.5.17.65535", true, "2.5.17.65535"},
      {"FileVersion", "2.5 beta", false, "2.5.17.65535"},
      {"FileVersion", "1.2.3.65536", false, "2.5.17.65535"},
      {"FileVersion", "1.2.3", false, "2.5.17.65535"},
      {"ProductVersion", "7.0.0.1", true, "2.5.17.65535"},  // the product numbers are the next field
      {"CompanyName", "Zeta \xC3\x9F GmbH \xF0\x9F\x93\xA6", true, "2.5.17.65535"},
      {"OriginalFilename", "setup.exe", true, "2.5.17.65535"},  // absent in the block: added
      {"LegalCopyright", "", true, "2.5.17.65535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetVersionString(&root, c.key, c.value), c.fourPart) << c.key << "=" << c.value;
    // Reads the rebuilt bytes rather than the tree in memory, so a value that was set but not
    // written would be noticed.
    VersionNode back;
    ASSERT_TRUE(ParseVersionBlock(BuildVersionBlock(root), &back, &error)) << error;
    EXPECT_EQ(GetVersionString(back, c.key), c.value) << c.key;
    EXPECT_EQ(FixedFileVersion(back), c.fixedAfter) << c.key << "=" << c.value;
  }
  EXPECT_EQ(Le32(root.value, 16), 0x70000u);
  EXPECT_EQ(Le32(root.value, 20), 1u);
  // Damaged blocks: cut short, a child longer than its parent.
  std::string block = builder_test::StubVersionBlock();
  EXPECT_FALSE(ParseVersionBlock(block.substr(0, 60), &root, &error));
  std::string longChild = block;
  // The root's header, key and padding take 40 bytes and the fixed numbers 52, so the first
  // child's length is at 92. It becomes 0x7FFF, far more than the whole block holds.
  longChild[92] = char(0xFF);
  longChild[93] = char(0x7F);
  EXPECT_FALSE(ParseVersionBlock(longChild, &root, &error));
}

TEST(BuilderResources, IconGroupIsReplacedWithTheFilesImages) {
  ResourceList list = StubLikeResources();
  // A second group shares image 1: that image must stay.
  Resource other = *FindResource(list, kRtGroupIcon, 1);
  // The copy differs only in its id, so both groups now refer to image 1.
  other.name.id = 2;
  list.push_back(other);
  std::string ico = MakeIcon({16, 48, 256});
  ASSERT_EQ(CheckIconFile(ico), "");
  ReplaceIconGroup(&list, 1, ico);
  const Resource* group = FindResource(list, kRtGroupIcon, 1);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->language, 1033);
  // A group has a 6-byte header and 14 bytes per image. In the icon file an entry has 16, because
  // it ends in a 4-byte file offset where the group has a 2-byte resource id.
  ASSERT_EQ(group->data.size(), 6u + 3 * 14);
  EXPECT_EQ(uint8_t(group->data[4]), 3);
  for (int i = 0; i < 3; ++i) {
    size_t entry = 6 + 14 * size_t(i);
    uint16_t id = uint16_t(uint8_t(group->data[entry + 12]) | uint8_t(group->data[entry + 13]) << 8);
    EXPECT_NE(id, 1) << "image 1 still belongs to group 2";
    const Resource* image = FindResource(list, kRtIcon, id);
    ASSERT_TRUE(image) << i;
    // An icon file's entry holds the image's size at 8 and its offset at 12. The resource must
    // contain exactly those bytes.
    EXPECT_EQ(image->data, ico.substr(Le32(ico, 6 + 16 * i + 12), Le32(ico, 6 + 16 * i + 8))) << i;
    // The first 12 bytes, from the width to the data size, are the same in both formats.
    EXPECT_EQ(group->data.substr(entry, 12), ico.substr(6 + 16 * i, 12)) << i;
  }
  EXPECT_EQ(group->data.substr(6 + 28, 1), std::string(1, '\0'));  // 256 pixels are written as 0
  EXPECT_TRUE(FindResource(list, kRtIcon, 1));

  struct Bad {
    const char* name;
    std::string ico;
    const char* reasonHas;
  };
  std::string outside = ico;
  // Changes the third byte of the first image's offset, which moves it beyond 0x7F0000, about 8
  // million bytes into a much smaller file.
  outside[6 + 12 + 2] = char(0x7F);
  std::string notAnImage = MakeIcon({16});
  // With one image the directory takes 6 + 16 = 22 bytes, so this overwrites the start of the
  // image data, by which its format is recognised.
  notAnImage.replace(22, 4, "JPEG");
  const Bad bads[] = {
      {"a PNG file", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, '\0'), "not an icon file"},
      {"no images", std::string("\0\0\1\0\0\0", 6), "no image"},
      {"directory cut short", ico.substr(0, 30), "directory runs past"},
      {"image outside the file", outside, "lies outside it"},
      {"image neither BMP nor PNG", notAnImage, "neither BMP nor PNG"},
  };
  for (const Bad& b : bads) EXPECT_NE(CheckIconFile(b.ico).find(b.reasonHas), std::string::npos) << b.name;
}

TEST(BuilderResources, ManifestChecks) {
  struct Case {
    const char* name;
    std::string text;
    const char* reasonHas;  // nullptr: well-formed
  };
  const std::string kStub = builder_test::kStubManifest;
  // The root is accepted with a namespace prefix, and a < inside CDATA is no markup. The cut
  // inside a tag keeps the 14 letters of the attribute name, the equals sign, the quote and one
  // character, so the value stays open. Line numbers in the messages start at 1.
  const Case cases[] = {
      {"the stub's", kStub, nullptr},
      {"with BOM, comment and prefix",
       "\xEF\xBB\xBF<!-- x --><asmv1:assembly a='1'><![CDATA[<]]></asmv1:assembly>\n", nullptr},
      {"cut short", kStub.substr(0, kStub.find("  <description>")), "the element <assembly> is never closed"},
      {"cut inside a tag", kStub.substr(0, kStub.find("publicKeyToken") + 17), "has no closing quote"},
      {"mismatched end tag", "<assembly><dependency></assembly>", "line 1: end tag </assembly> does not match"},
      {"attribute without quotes", "<assembly>\n<a b=c/></assembly>", "line 2: the value of b is not quoted"},
      {"attribute twice", "<assembly x='1' x='2'/>", "appears twice"},
      {"two roots", "<assembly/><assembly/>", "a second root element"},
      {"text outside", "junk<assembly/>", "text outside the root"},
      {"other root", "<html></html>", "not <assembly>"},
      {"document type", "<!DOCTYPE assembly><assembly/>", "document type"},
      {"empty", "", "no root element"},
  };
  for (const Case& c : cases) {
    std::string why = CheckManifest(c.text);
    if (!c.reasonHas) EXPECT_EQ(why, "") << c.name;
    else EXPECT_NE(why.find(c.reasonHas), std::string::npos) << c.name << ": " << why;
  }
  EXPECT_TRUE(HasCommonControls6(kStub));
  std::string v5 = kStub;
  // Both versions are seven characters long, so the version is the only thing that differs from
  // the stub's manifest.
  v5.replace(v5.find("6.0.0.0"), 7, "5.8.0.0");
  EXPECT_FALSE(HasCommonControls6(v5));
  EXPECT_FALSE(HasCommonControls6("<assembly/>"));
}

TEST(BuilderResources, ExecutionLevelIsSetOrReplaced) {
  const std::string kStub = builder_test::kStubManifest;
  std::string admin = SetExecutionLevel(kStub, "requireAdministrator");
  EXPECT_EQ(CheckManifest(admin), "");
  EXPECT_TRUE(HasCommonControls6(admin));
  EXPECT_NE(admin.find("  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"), std::string::npos) << admin;
  EXPECT_NE(admin.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
            std::string::npos);
  // The last 12 characters are the root's end tag and a line break, so the new block went inside
  // the root and not behind it.
  EXPECT_EQ(admin.substr(admin.size() - 12), "</assembly>\n");
  // A second change replaces the level instead of adding another block.
  std::string invoker = SetExecutionLevel(admin, "asInvoker");
  EXPECT_EQ(invoker.find("requireAdministrator"), std::string::npos);
  // The backward search starts just before the end tag, so it finds the last opening trustInfo.
  // Being the same as the first, it shows that there is only one block.
  EXPECT_EQ(invoker.find("trustInfo"), invoker.rfind("trustInfo", invoker.find("</trustInfo>") - 1));
  // The level shrinks from 20 characters to the 9 of asInvoker, and nothing else may change the
  // length.
  EXPECT_EQ(invoker.size(), admin.size() - std::string("requireAdministrator").size() + 9);
  // An element without a level attribute gets one; a root end tag on one line.
  EXPECT_EQ(SetExecutionLevel("<assembly><requestedExecutionLevel/></assembly>", "highestAvailable"),
            "<assembly><requestedExecutionLevel level=\"highestAvailable\"/></assembly>");
  std::string inline_ = SetExecutionLevel("<assembly></assembly>", "asInvoker");
  EXPECT_EQ(CheckManifest(inline_), "") << inline_;
  for (const char* level : {"asInvoker", "highestAvailable", "requireAdministrator"}) EXPECT_TRUE(IsExecutionLevel(level));
  EXPECT_FALSE(IsExecutionLevel("admin"));
}

TEST(BuilderResources, StubIsRecognisedByItsDialogStringsAndVersion) {
  // Takes one resource out of an otherwise complete list, so the message may name only that one.
  auto without = [](uint16_t type, uint16_t name) {
    ResourceList list = StubLikeResources();
    RemoveResource(&list, type, name);
    return list;
  };
  ResourceList noTitle = StubLikeResources();
  // A block holds 16 strings and is numbered id / 16 + 1, so string 3300 is in block 207. 32 zero
  // bytes are 16 length fields of 0: the block is present, but all its strings are empty.
  for (Resource& r : noTitle)
    if (r.type.id == kRtString && r.name.id == 207) r.data = std::string(32, '\0');
  ResourceList brokenVersion = StubLikeResources();
  // 20 bytes end inside the block's key, so the resource is found but cannot be parsed, which has
  // its own wording.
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
    if (c.missing.empty()) EXPECT_EQ(missing, "") << c.name;
    else EXPECT_EQ(missing.substr(0, c.missing.size()), c.missing) << c.name;
  }
  EXPECT_EQ(ResourceString(StubLikeResources(), 3003), u"Cannot create folder '{0}'");
}

// A branded build changes the installer's copy of the stub, never the stub
// file; faulty branding files are refused before the payload is read (here it
// does not even exist, yet the error is the branding one).
TEST(BuilderResources, BrandingChangesOnlyTheCopyAndFailsEarly) {
  builder_test::ScratchFolder dir;
  std::string stub = FakeStub();
  builder_test::WriteFile(dir / "stub.exe", stub);
  builder_test::WriteFile(dir / "payload/readme.txt", "text\n");
  builder_test::WriteFile(dir / "setup.txt", "ExecuteFile=\"readme.txt\"\n");
  builder_test::WriteFile(dir / "app.ico", MakeIcon({16, 32, 256}));
  builder_test::WriteFile(dir / "bad.ico", "GIF89a");
  builder_test::WriteFile(dir / "broken.manifest", "<assembly><dependency></assembly>");
  BuildOptions options;
  options.stub = dir / "stub.exe";
  options.payload = dir / "payload";
  options.config = dir / "setup.txt";
  options.out = dir / "installer.exe";
  options.branding.icon = dir / "app.ico";
  options.branding.versionInfo = {{"CompanyName", "Zeta"}, {"FileVersion", "3.1.4.1"}};
  options.branding.executionLevel = "requireAdministrator";
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(BuildInstaller(options, &error, &notes)) << error;
  // The build reads the stub from this path and must leave the file byte for byte as it was.
  EXPECT_EQ(builder_test::ReadFile(options.stub), stub);
  ResourceList back = ReadBack(builder_test::ReadFile(options.out));
  VersionNode version;
  ASSERT_TRUE(ParseVersionBlock(FindResource(back, kRtVersion, 1)->data, &version, &error));
  EXPECT_EQ(GetVersionString(version, "CompanyName"), "Zeta");
  EXPECT_EQ(FixedFileVersion(version), "3.1.4.1");
  EXPECT_NE(FindResource(back, kRtManifest, 1)->data.find("level=\"requireAdministrator\""), std::string::npos);
  // The image count in the group header: the three sizes in app.ico have replaced the stub's own
  // group.
  EXPECT_EQ(uint8_t(FindResource(back, kRtGroupIcon, 1)->data[4]), 3);

  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the scratch folder is
    // passed as a parameter.
    void (*change)(BrandingOptions&, const std::filesystem::path&);
    const char* errorHas;
  };
  const Case cases[] = {
      {"icon missing", [](BrandingOptions& b, const std::filesystem::path& d) { b.icon = d / "none.ico"; },
       "cannot read the icon"},
      {"not an icon", [](BrandingOptions& b, const std::filesystem::path& d) { b.icon = d / "bad.ico"; },
       "bad.ico: not an icon file"},
      {"manifest missing", [](BrandingOptions& b, const std::filesystem::path& d) { b.manifest = d / "none.xml"; },
       "cannot read the manifest"},
      {"manifest broken",
       [](BrandingOptions& b, const std::filesystem::path& d) { b.manifest = d / "broken.manifest"; },
       "broken.manifest: not a well-formed manifest: line 1: end tag </assembly> does not match <dependency>"},
      {"unknown level", [](BrandingOptions& b, const std::filesystem::path&) { b.executionLevel = "root"; },
       "--execution-level takes asInvoker, highestAvailable or requireAdministrator"},
  };
  for (const Case& c : cases) {
    // Each case copies the options that have just built successfully and changes one branding
    // field, so faults from different cases never mix.
    BuildOptions bad = options;
    bad.payload = dir / "no-payload";
    c.change(bad.branding, dir.Path());
    EXPECT_FALSE(BuildInstaller(bad, &error, &notes)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
