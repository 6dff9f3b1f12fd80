/*
 * Rebuilds frames from bytes that may arrive split at any point. A frame is a fixed header (its
 * first byte is the start byte, the next two hold the payload length low byte first), then the
 * payload, then two CRC bytes. Feed keeps partial progress in the buffer and counters between
 * calls and passes each checked payload to the handler. After any error it refuses all further
 * input.
 */
#include "frameassembler.h"

#include <algorithm>
#include <cstring>

namespace korvane {

uint16_t TFrameAssembler::Crc16(uint16_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // Each byte enters the high 8 bits. Each of the 8 shifts XORs in 0x1021 when a 1 falls out of
    // bit 15, which makes the CRC process bits most significant first.
    crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

bool TFrameAssembler::Feed(const uint8_t* data, size_t length, const TFrameHandler& onFrame) {
  // Once failed_ is set, every later call returns false without reading.
  while (!failed_ && length > 0) {
    if (headerBytes_ < kFrameHeaderSize) {
      const size_t take = std::min(length, kFrameHeaderSize - headerBytes_);
      std::memcpy(buffer_.data() + headerBytes_, data, take);
      headerBytes_ += take;
      data += take;
      length -= take;
      // The header is still incomplete; the bytes taken stay in buffer_ until the next call.
      if (headerBytes_ < kFrameHeaderSize) {
        return true;
      }
      // The length is stored low byte first: bytes 0x10 0x02 give 0x0210 = 528.
      payloadLength_ = buffer_[1] | (buffer_[2] << 8);
      if (buffer_[0] != kFrameStart || payloadLength_ > kMaxPayload) {
        failed_ = true;
        return false;
      }
      // The CRC starts over the header, so a damaged start byte or length also fails the trailing
      // check.
      crc_ = Crc16(0, buffer_.data(), kFrameHeaderSize);
      payloadBytes_ = 0;
    }

    // payloadBytes_ counts the payload plus the two CRC bytes that follow it.
    const size_t wanted = payloadLength_ + kFrameCrcSize;
    const size_t take = std::min(length, wanted - payloadBytes_);
    std::memcpy(buffer_.data() + kFrameHeaderSize + payloadBytes_, data, take);
    payloadBytes_ += take;
    data += take;
    length -= take;
    if (payloadBytes_ < wanted) {
      return true;
    }

    const uint8_t* payload = buffer_.data() + kFrameHeaderSize;
    const uint16_t crc = Crc16(crc_, payload, payloadLength_);
    // The CRC is stored low byte first: 0x1234 must arrive as 0x34 then 0x12.
    if (payload[payloadLength_] != (crc & 0xFF) || payload[payloadLength_ + 1] != (crc >> 8)) {
      failed_ = true;
      return false;
    }
    // The counters are reset before the handler runs. The payload pointer refers to buffer_, which
    // the next frame overwrites, so it is only good during the call.
    headerBytes_ = 0;
    payloadBytes_ = 0;
    onFrame(payload, payloadLength_);
  }
  return !failed_;
}

}  // namespace korvane
