/*
 * Builds and parses the SMS gateway message: a 4-byte length, a fixed 16-byte number field and the
 * text. Decode works on a buffer that may hold only part of a message and reports how many bytes
 * it used, so a reader can keep receiving until a whole message is present.
 */
#include "gatewaymessage.h"

#include <algorithm>

namespace korvane {

std::string EncodeGatewayMessage(std::string_view number, std::string_view text) {
  // The total counts the 20 header bytes: a 5-byte text gives 25.
  const uint32_t total = static_cast<uint32_t>(text.size() + kGatewayHeaderBytes);
  std::string message;
  message.reserve(total);
  // The length is written least significant byte first: 25 becomes 0x19 0x00 0x00 0x00.
  for (int shift = 0; shift < 32; shift += 8) {
    message.push_back(static_cast<char>((total >> shift) & 0xFF));
  }
  std::string numberField(number.substr(0, kGatewayNumberBytes));
  // substr has already cut a longer number to 16 bytes; a shorter one is padded here with zero
  // bytes.
  numberField.resize(kGatewayNumberBytes, '\0');
  message += numberField;
  message += text;
  return message;
}

int DecodeGatewayMessage(std::string_view data, TGatewaySms& sms) {
  if (data.size() < 4) {
    return 0;
  }
  uint32_t total = 0;
  // Reading from byte 3 down to byte 0 rebuilds the little-endian value.
  for (int i = 3; i >= 0; --i) {
    total = (total << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
  }
  if (total < kGatewayHeaderBytes || total > kGatewayHeaderBytes + kGatewayMaxText) {
    return -1;
  }
  // The length is checked before waiting for more data, so an impossible length is refused even
  // while the message is still incomplete.
  if (data.size() < total) {
    return 0;
  }
  const std::string_view number = data.substr(4, kGatewayNumberBytes);
  // With no zero byte, find gives npos and min keeps all 16 bytes.
  sms.Number.assign(number.substr(0, std::min(number.find('\0'), number.size())));
  sms.Text.assign(data.substr(kGatewayHeaderBytes, total - kGatewayHeaderBytes));
  return static_cast<int>(total);
}

}  // namespace korvane
