// Capture files come from anywhere (a user's tcpdump, a damaged disk): the reader takes any
// bytes, every datagram it gives lies inside them, and it ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pcapreader.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  korvane::TPcapReader reader(bytes);
  korvane::TPcapReader::TDatagram datagram;
  uint64_t last = 0;
  while (reader.Next(datagram)) {
    Check(datagram.Payload.data() >= bytes.data() &&
          datagram.Payload.data() + datagram.Payload.size() <= bytes.data() + bytes.size());
    Check(datagram.Number > last && datagram.Nanoseconds < 1000000000);
    last = datagram.Number;
  }
  Check(reader.Packets() >= last);
  return 0;
}
