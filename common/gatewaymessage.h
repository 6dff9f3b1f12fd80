// The message that carries one SMS to the SMS gateway application over TCP.
//
//   offset 0   4 bytes   total length = text length + 20, unsigned, little-endian
//   offset 4  16 bytes   telephone number: its first 16 bytes, zero-filled (no terminator
//                        when it has 16 bytes or more)
//   offset 20  n bytes   the text, no terminator, n <= 4096
//
// One message per connection, client to gateway only; nothing comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr size_t kGatewayHeaderBytes = 20;
inline constexpr size_t kGatewayNumberBytes = 16;
inline constexpr size_t kGatewayMaxText = 4096;

// One SMS as the gateway receives it.
struct TGatewaySms {
  std::string Number;  // up to the first zero byte of the number field
  std::string Text;
};

// The message for `number` and `text`; the caller keeps `text` within kGatewayMaxText.
std::string EncodeGatewayMessage(std::string_view number, std::string_view text);

// Reads one message from the start of `data`: the bytes it took (> 0), 0 when more bytes are
// needed, -1 when the length field is impossible (below 20 or above 20 + kGatewayMaxText).
int DecodeGatewayMessage(std::string_view data, TGatewaySms& sms);

}  // namespace korvane
