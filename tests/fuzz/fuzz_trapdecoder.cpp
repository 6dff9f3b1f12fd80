// Trap datagrams as they arrive from the network.
#include <cstddef>
#include <cstdint>

#include "trapdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmarapi::TDecodedTrap trap;
  velmarapi::DecodeTrap(data, size, "127.0.0.1", trap);
  return 0;
}
