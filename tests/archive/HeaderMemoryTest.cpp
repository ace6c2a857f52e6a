// What opening an archive costs in memory. Every operator new of this program is
// counted, so the peak that an Open adds is measured, not estimated: header
// bombs (a few KB of packed header declaring millions of entries) must be
// refused as damage within the header budget of their size, and real archives
// with many small items must still open.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "ReaderTestSupport.h"
#include "archive/writer/ArchiveWriter.h"

using namespace reader_test;

namespace {

std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};

void* Counted(void* block) {
  if (block) {
    size_t now = live += malloc_usable_size(block);
    size_t seen = peak;
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  return block;
}

void Uncount(void* block) {
  if (block) live -= malloc_usable_size(block);
  free(block);
}

// The most the counted heap grew above its level at the start while open ran.
template <typename Action>
size_t PeakGrowth(Action action) {
  size_t base = live;
  peak = base;
  action();
  return peak - base;
}

OpenStatus OpenBytes(const std::vector<uint8_t>& bytes) {
  MemoryInStream stream(bytes.data(), bytes.size());
  ArchiveReader reader;
  return reader.Open(&stream, nullptr);
}

}  // namespace

void* operator new(size_t size) {
  void* block = Counted(malloc(size ? size : 1));
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Counted(malloc(size ? size : 1)); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Counted(malloc(size ? size : 1)); }
void operator delete(void* block) noexcept { Uncount(block); }
void operator delete[](void* block) noexcept { Uncount(block); }
void operator delete(void* block, size_t) noexcept { Uncount(block); }
void operator delete[](void* block, size_t) noexcept { Uncount(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Uncount(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Uncount(block); }

TEST(HeaderMemory, HeaderBombsAreDamageWithinTheBudgetOfTheirSize) {
  ScratchDir scratch;
  ASSERT_EQ(0, reader_test::Run("/usr/bin/python3 " HEADER_BOMB_SCRIPT " " + scratch.Path()));
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
    std::vector<uint8_t> bomb = ReadFile(entry.path().string());
    std::string name = entry.path().filename().string();
    ASSERT_LT(bomb.size(), 16u << 10) << name;
    OpenStatus status = OpenStatus::kOk;
    size_t growth = PeakGrowth([&] { status = OpenBytes(bomb); });
    EXPECT_EQ(OpenStatus::kHeadersError, status) << name;
    // The budget of a 10 KB archive is 4 MiB + 128 bytes per archive byte.
    EXPECT_LT(growth, kHeaderBudgetFloor + kHeaderBudgetPerByte * bomb.size() + (256u << 10)) << name;
    printf("%s: %zu bytes, open peak %zu bytes\n", name.c_str(), bomb.size(), growth);
    seen++;
  }
  EXPECT_EQ(3, seen);
}

TEST(HeaderMemory, ManyEmptyFilesWithShortNamesStillOpen) {
  // The cheapest real header per item: empty files, names of a few characters,
  // times and attributes, all packed. It needs the most memory for its size.
  ScratchDir scratch;
  archive_writer::ArchiveWriter writer;
  archive_writer::ItemInfo info;
  info.hasModified = true;
  info.modified = FileTimeOf(1700000000);
  info.hasAttributes = true;
  info.attributes = 0x20;
  const uint32_t count = 100000;
  for (uint32_t i = 0; i < count; i++) {
    ASSERT_TRUE(writer.AddFile("f" + std::to_string(i), "", 0, info));
  }
  ASSERT_TRUE(writer.WriteTo(scratch / "many.7z"));
  std::vector<uint8_t> archive = ReadFile(scratch / "many.7z");
  MemoryInStream stream(archive.data(), archive.size());
  ArchiveReader reader;
  OpenStatus status = OpenStatus::kHeadersError;
  size_t growth = PeakGrowth([&] { status = reader.Open(&stream, nullptr); });
  ASSERT_EQ(OpenStatus::kOk, status) << archive.size() << " bytes, peak " << growth;
  EXPECT_EQ(count, reader.ItemCount());
  printf("%u empty files: archive %zu bytes, open peak %zu bytes (%.1f per archive byte)\n", count,
         archive.size(), growth, static_cast<double>(growth) / archive.size());
}
