#include "archive/Signature.h"

namespace {

// Stored raised by one; see the header.
uint8_t storedSignature[kSignatureSize] = {0x38, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};

struct SignatureFixUp {
  SignatureFixUp() {
    // A volatile access keeps the compiler from folding the fix-up into the stored
    // value, which would put the real signature back into the image.
    volatile uint8_t* first = storedSignature;
    first[0] = static_cast<uint8_t>(first[0] - 1);
  }
};

SignatureFixUp fixUp;

}  // namespace

const uint8_t* ArchiveSignature() { return storedSignature; }
