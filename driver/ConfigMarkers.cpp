// The config markers live in their own translation unit and are fixed through a
// volatile write: a compiler that sees both the stored bytes and a plain write
// folds them into the final text, and the real markers would then sit in the
// stub's image, where the block search would find them before the real block.
#include "driver/ConfigBlock.h"

char ConfigStartMarker[ConfigStartMarkerLength + 1] = ",!@Install@!UTF-8!";
char ConfigEndMarker[ConfigEndMarkerLength + 1] = ",!@InstallEnd@!";

namespace {

struct ConfigMarkerFixUp {
  ConfigMarkerFixUp() {
    *static_cast<volatile char*>(&ConfigStartMarker[0]) = ';';
    *static_cast<volatile char*>(&ConfigEndMarker[0]) = ';';
  }
};

// Runs before the other static initialisers of the stub, ahead of the entry point.
ConfigMarkerFixUp fixUp __attribute__((init_priority(101)));

}  // namespace
