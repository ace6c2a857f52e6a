#pragma once
// What the static initialisers registered before the entry point: the archive
// formats and the decoders, in registration order. Read by CodecRegistry::Load.
#include <cstdint>

struct RegisteredDecoder {
  uint64_t methodId;
  const char* name;
};

uint32_t RegisteredFormatCount();
const char* RegisteredFormatName(uint32_t index);
uint32_t RegisteredDecoderCount();
const RegisteredDecoder& RegisteredDecoderAt(uint32_t index);
