/*
 * Reads a control message's little-endian header (Kind, DataCode, Value) and points Body at the
 * bytes after it without copying them, so a view is valid only while the message buffer lives.
 */
#include "messageview.h"

#include <cstring>

namespace korvane {

bool TMessageView::Parse(const uint8_t* message, size_t length, TMessageView& view) {
  if (message == nullptr || length < kMessageHeaderSize) {
    return false;
  }
  auto get32 = [message](size_t at) {
    // Bytes assembled low byte first, so the value does not depend on the host's byte order.
    return static_cast<int32_t>(static_cast<uint32_t>(message[at]) |
                                static_cast<uint32_t>(message[at + 1]) << 8 |
                                static_cast<uint32_t>(message[at + 2]) << 16 |
                                static_cast<uint32_t>(message[at + 3]) << 24);
  };
  view.Kind = static_cast<uint16_t>(message[0] | (message[1] << 8));
  view.DataCode = get32(2);
  view.Value = get32(6);
  view.Body = message + kMessageHeaderSize;
  view.BodyLength = length - kMessageHeaderSize;
  return true;
}

std::string TMessageView::BodyText() const {
  const auto* text = reinterpret_cast<const char*>(Body);
  // strnlen stops at BodyLength, so a body without a zero byte is taken whole.
  return std::string(text, ::strnlen(text, BodyLength));
}

}  // namespace korvane
