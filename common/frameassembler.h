// Cuts a received byte stream into frames and checks each one's CRC. Socket-free: the
// socket classes feed it whatever each read brought.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "controlprotocol.h"

namespace korvane {

class TFrameAssembler {
 public:
  // Called once per complete frame whose CRC matched, with its payload.
  using TFrameHandler = std::function<void(const uint8_t* payload, size_t length)>;

  // Feeds `length` bytes. Returns false on a framing error (bad start byte, bad CRC, or a
  // payload longer than the receive buffer holds): the connection must then be closed, and
  // nothing after the error is handled.
  bool Feed(const uint8_t* data, size_t length, const TFrameHandler& onFrame);

  // CRC-16/XMODEM (polynomial 0x1021, initial value given, no reflection, no final XOR),
  // continued over `length` bytes.
  static uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t length);

 private:
  std::array<uint8_t, kFrameHeaderSize + kReceiveBufferSize> buffer_{};
  size_t headerBytes_ = 0;   // 0..4
  size_t payloadBytes_ = 0;  // payload and CRC bytes held
  size_t payloadLength_ = 0;
  uint16_t crc_ = 0;  // over the header, continued over the payload
  bool failed_ = false;
};

}  // namespace korvane
