/*
 * Builds and sends control-channel frames, and passes received bytes on as messages. Sending runs
 * SendData, then SendMessage (12-byte header plus body), then SendFrame (length check, framing,
 * CRC), then the subclass's SendRaw. Receiving runs SocketRead, then the connection's own frame
 * assembler, then HandleMessage for each complete payload. Numbers are written little-endian byte
 * by byte, so the layout does not depend on the host.
 */
#include "controlcustom.h"

#include <cstring>

namespace korvane {
namespace {

// Stores the low 16 bits of v, low byte first; higher bits are dropped.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

std::vector<uint8_t> TControlCustom::Frame(const uint8_t* payload, size_t length) {
  // For example, a 12-byte message gives 4 + 12 + 2 = 18 bytes.
  std::vector<uint8_t> frame(kFrameHeaderSize + length + kFrameCrcSize);
  frame[0] = kFrameStart;
  // The length field holds 16 bits; SendFrame's kMaxPayload limit keeps lengths within that.
  Put16(&frame[1], static_cast<uint32_t>(length));
  frame[3] = 0;
  if (length > 0) {
    std::memcpy(&frame[kFrameHeaderSize], payload, length);
  }
  // The CRC covers the four header bytes and the payload, starting from 0, and follows the payload
  // low byte first.
  const uint16_t crc = TFrameAssembler::Crc16(0, frame.data(), kFrameHeaderSize + length);
  Put16(&frame[kFrameHeaderSize + length], crc);
  return frame;
}

std::vector<uint8_t> TControlCustom::Message(uint16_t kind, int32_t dataCode, int32_t value,
                                             const void* body, size_t bodyLength) {
  std::vector<uint8_t> message(kMessageHeaderSize + bodyLength);
  Put16(&message[0], kind);
  Put32(&message[2], static_cast<uint32_t>(dataCode));
  Put32(&message[6], static_cast<uint32_t>(value));
  // Only the low 16 bits of bodyLength are stored here; receivers take the body length from the
  // frame.
  Put16(&message[10], static_cast<uint32_t>(bodyLength));
  if (bodyLength > 0) {
    std::memcpy(&message[kMessageHeaderSize], body, bodyLength);
  }
  return message;
}

int TControlCustom::SendFrame(const uint8_t* payload, size_t length, TConnData* target) {
  // Checked before any frame is built, so nothing is sent; -1 is the same failure value SendRaw
  // uses.
  if (length > kMaxPayload) {
    return -1;  // no peer could receive it
  }
  const std::vector<uint8_t> frame = Frame(payload, length);
  return SendRaw(frame.data(), frame.size(), target);
}

int TControlCustom::SendMessage(uint16_t kind, int32_t dataCode, TConnData* target,
                                const void* body, size_t bodyLength, int32_t value) {
  const std::vector<uint8_t> message = Message(kind, dataCode, value, body, bodyLength);
  return SendFrame(message.data(), message.size(), target);
}

int TControlCustom::SendData(int32_t dataCode, int32_t value, TConnData* target, const void* body,
                             size_t bodyLength) {
  // SendData fixes the kind to mkData; note that `value` comes second here but last in
  // SendMessage.
  return SendMessage(mkData, dataCode, target, body, bodyLength, value);
}

bool TControlCustom::SocketRead(TConnData& connection, const uint8_t* data, size_t length) {
  // Each connection has its own assembler, so partial frames from different connections never mix.
  return connection.Frames.Feed(data, length, [&](const uint8_t* payload, size_t n) {
    HandleMessage(payload, n, connection);
  });
}

}  // namespace korvane
