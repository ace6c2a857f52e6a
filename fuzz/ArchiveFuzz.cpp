// libFuzzer target for the 7z reader: open any bytes, list every item, and
// extract all of them into sinks that only count, with the decoders' memory and
// the output per input capped so that a valid-looking bomb ends quickly.
#include <cstddef>
#include <cstdint>

#include "archive/ArchiveReader.h"

namespace {

const uint64_t kOutputCap = 32u << 20;

class CountingExtract : public ExtractCallback, public ItemSink {
 public:
  uint64_t bytes = 0;
  int32_t SetTotal(uint64_t) override { return 0; }
  int32_t SetCompleted(uint64_t completed) override { return completed > kOutputCap ? 1 : 0; }
  int32_t BeginItem(uint32_t index, ExtractMode, ItemSink** sink) override {
    // Every other item without a sink: decoded and checked, not stored.
    if (index % 2 == 0) *sink = this;
    return 0;
  }
  int32_t EndItem(uint32_t, ItemStatus) override { return 0; }
  int32_t Write(const uint8_t* data, size_t size) override {
    // Touch the data so that the sanitizers see every byte handed out.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; i++) sum = static_cast<uint8_t>(sum + data[i]);
    bytes += size;
    return bytes > kOutputCap ? 1 : 0;
  }
};

class QuietOpen : public OpenCallback {
 public:
  int32_t CheckBreak() override { return 0; }
  int32_t SetTotal(const uint64_t*, const uint64_t*) override { return 0; }
  int32_t SetCompleted(const uint64_t*, const uint64_t*) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInStream stream(data, size);
  ArchiveReader reader;
  reader.SetMemoryLimit(64u << 20);
  // Within the run's memory limits: the small limit, not half of the machine's budget.
  reader.SetDecodeAhead(kDefaultDecodeAhead);
  QuietOpen progress;
  if (reader.Open(&stream, &progress) != OpenStatus::kOk) return 0;
  volatile uint32_t units = 0;
  for (uint32_t i = 0; i < reader.ItemCount(); i++) {
    uint32_t length;
    const WChar* name = reader.ItemName(i, &length);
    for (uint32_t k = 0; name && k < length; k++) units = units + name[k];
    units = units + static_cast<uint32_t>(reader.Item(i).size);
  }
  CountingExtract extract;
  reader.ExtractItems(nullptr, kAllItems, false, &extract);
  return 0;
}
