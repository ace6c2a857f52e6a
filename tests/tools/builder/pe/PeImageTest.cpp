// Where the new resource section goes in the stub's image, what images are
// refused, and what becomes of a stub's own signature.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/pe/PeTestImages.h"
#include "tools/builder/pe/PeImage.h"
#include "tools/builder/sign/Signing.h"
#include "tools/builder/support/Text.h"

namespace {

using namespace builder;
using builder_test::FakeStub;
using builder_test::StubLikeResources;
using builder_test::ExpectSame;
using builder_test::Le32;
using builder_test::ReadBack;

// Appends a section after the last one, as the linker puts .reloc after .rsrc.
std::string WithSectionAfter(const std::string& pe) {
  std::string out = pe;
  // The 4 bytes at 0x3C give the offset of the PE signature. The signature (4 bytes) and the file
  // header (20) come before the optional header, hence 24.
  size_t optional = Le32(out, 0x3C) + 24;
  // The file header's last fields lie just before the optional header: its size is at optional - 4
  // and the section count at optional - 18. The section table starts where the optional header
  // ends.
  size_t table = optional + (uint8_t(out[optional - 4]) | uint8_t(out[optional - 3]) << 8);
  // Only the low byte of the count is read and later written back, so this works for images with
  // fewer than 255 sections.
  uint16_t count = uint16_t(uint8_t(out[optional - 18]));
  size_t last = table + 40 * (count - 1);
  // The new section starts at the next 4096-byte page after the last one. A last section at 0x1000
  // with a virtual size of 0x1234 ends at 0x2234, so the new one gets 0x3000.
  uint32_t va = Le32(out, last + 12) + ((Le32(out, last + 8) + 0xFFF) & ~0xFFFu);
  std::string header(".reloc\0\0", 8);
  // Eight name bytes and eight 4-byte values make the 40-byte header. The raw offset is the
  // current file size, so this must be worked out before the section's data is appended.
  for (uint32_t v : {0x200u, va, 0x200u, uint32_t(out.size()), 0u, 0u, 0u, 0x42000040u})
    header.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
  // This overwrites the 40 bytes after the last header and moves nothing, so the header area needs
  // room for one more entry.
  out.replace(table + 40 * count, 40, header);
  out[optional - 18] = char(count + 1);
  out.append(0x200, 'R');
  // The section's 0x200 bytes take one page in memory, and SizeOfImage, at byte 56 of the optional
  // header, must cover it.
  uint32_t image = va + 0x1000;
  out.replace(optional + 56, 4, std::string({char(image), char(image >> 8), char(image >> 16), char(image >> 24)}));
  return out;
}

TEST(BuilderResources, SectionPlacement) {
  std::string big(70000, 'b');
  ResourceList grown = StubLikeResources();
  // The first resource is dialog 97, as the check after the write relies on. At 70,000 bytes it no
  // longer fits into the stub's old section.
  grown[0].data = big;
  struct Case {
    const char* name;
    std::string image;
    ResourceList list;
    size_t sections;       // after the write
    const char* lastName;  // of the last section
  };
  std::string stub = FakeStub();
  std::string middle = WithSectionAfter(stub);
  const Case cases[] = {
      {"last section grows in place", stub, grown, 1, ".rsrc"},
      {"middle section, fits", middle, StubLikeResources(), 2, ".reloc"},
      {"middle section, grows: a new last section", middle, grown, 3, ".rsrc"},
  };
  for (const Case& c : cases) {
    PeImage image;
    std::string error;
    Diagnostics d;
    ASSERT_TRUE(image.Parse(c.image, &error)) << c.name;
    ASSERT_TRUE(image.WriteResources(c.list, &d)) << c.name << ": " << d.FirstError();
    const std::string& out = image.Bytes();
    ASSERT_EQ(image.Sections().size(), c.sections) << c.name;
    const PeSection& last = image.Sections().back();
    EXPECT_EQ(last.name, c.lastName) << c.name;
    // The file ends with the last section, SizeOfImage covers it, no checksum.
    EXPECT_EQ(out.size(), size_t(last.rawOffset) + last.rawSize) << c.name;
    size_t optional = Le32(out, 0x3C) + 24;
    uint32_t sizeOfImage = Le32(out, optional + 56);
    EXPECT_EQ(sizeOfImage, (last.virtualAddress + last.virtualSize + 0xFFF) & ~0xFFFu) << c.name;
    EXPECT_EQ(Le32(out, optional + 64), 0u) << c.name;
    ResourceList back = ReadBack(out);
    ASSERT_EQ(back.size(), c.list.size()) << c.name;
    EXPECT_EQ(FindResource(back, kRtDialog, 97)->data, c.list[0].data) << c.name;
    // The R bytes must still end the file, which shows that rewriting the section in the middle
    // left the one after it alone.
    if (c.sections == 2) {
      EXPECT_EQ(out.substr(out.size() - 0x200), std::string(0x200, 'R')) << c.name;
    }
    // The old section stays in its place under another name, so that .rsrc means only the new one.
    // Section names hold at most 8 bytes, and .rsrcold fills them.
    if (c.sections == 3) {
      EXPECT_EQ(image.Sections()[0].name, ".rsrcold") << c.name;
    }
  }
}

TEST(BuilderResources, ImagesWithDataAfterTheSectionsAreRefused) {
  PeImage image;
  std::string error;
  Diagnostics d;
  // Parse accepts the extra bytes, and only WriteResources refuses them.
  ASSERT_TRUE(image.Parse(FakeStub() + std::string(4096, 'x'), &error));
  EXPECT_FALSE(image.WriteResources(StubLikeResources(), &d));
  EXPECT_NE(d.FirstError().find("4096 bytes follow the stub's last section"), std::string::npos) << d.FirstError();
}

#ifndef _WIN32
// A signed stub: the signature would not match the new resources, so it goes
// (signing the installer comes afterwards) and the rest of the file stays.
TEST(BuilderResources, AStubsOwnSignatureIsDropped) {
  builder_test::ScratchFolder dir;
  std::string stub = FakeStub();
  builder_test::WriteFile(dir / "stub.exe", stub);
  std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  // Both programs must run and return 0; the test is not skipped when one of them is absent.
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
  Diagnostics d;
  ASSERT_TRUE(image.Parse(signedStub, &error));
  // Directory 4 is the certificate table. Its data follows the sections like the bytes refused in
  // the test above, but because the directory accounts for it, it is cut off with a warning.
  ASSERT_NE(image.DirectorySize(4), 0u);
  ASSERT_TRUE(image.WriteResources(StubLikeResources(), &d)) << d.FirstError();
  ASSERT_EQ(d.Warnings().size(), 1u);
  EXPECT_NE(d.Warnings()[0].find("signature was removed"), std::string::npos);
  EXPECT_EQ(image.DirectorySize(4), 0u);
  EXPECT_EQ(image.Bytes().size(), stub.size());
  ExpectSame(ReadBack(image.Bytes()), ReadBack(stub));
}
#endif

}  // namespace
