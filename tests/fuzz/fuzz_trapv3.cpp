// SNMPv3 trap datagrams as they arrive from the network, for a receiver with a user of each
// security level (the seeds are messages of these users, and a discovery probe).
#include <cstddef>
#include <cstdint>

#include "usmreceiver.h"

namespace {

velmarapi::TUsmReceiver& Receiver() {
  static velmarapi::TUsmReceiver receiver([](const uint8_t*, size_t, const sockaddr_in&) {});
  static const bool configured = [] {
    const std::vector<uint8_t> box = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'b', 'o', 'x', '1'};
    velmarapi::TTrapSecurity security;
    security.EngineId = {0x80, 0x00, 0x7e, 0xd9, 0x04, 's', 'r', 'v'};
    security.Users = {
        {"open", box, velmarapi::TUsmAuth::None, "", velmarapi::TUsmPriv::None, ""},
        {"box", box, velmarapi::TUsmAuth::Sha256, "authpass1", velmarapi::TUsmPriv::Aes128,
         "privpass1"},
    };
    return receiver.Configure(security) == 0;
  }();
  (void)configured;
  return receiver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  velmarapi::TDecodedTrap trap;
  velmarapi::TTrapRefusal refusal{};
  Receiver().Process(data, size, from, trap, refusal);
  return 0;
}
