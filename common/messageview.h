// Read access to the header and body of one received control message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controlprotocol.h"

namespace korvane {

struct TMessageView {
  uint16_t Kind = 0;
  int32_t DataCode = 0;
  int32_t Value = 0;
  const uint8_t* Body = nullptr;
  size_t BodyLength = 0;  // from the frame, not from the header field

  // False for a payload shorter than the message header (such a message is dropped).
  static bool Parse(const uint8_t* message, size_t length, TMessageView& view);
  // The body as text up to its first zero byte.
  std::string BodyText() const;
};

}  // namespace korvane
