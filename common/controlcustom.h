// The part of the control channel that both ends share: framing, CRC and the message
// header. Subclasses move the bytes (SendRaw) and handle complete messages (HandleMessage).
// Everything runs on the owning program's main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conndata.h"
#include "controlprotocol.h"

namespace korvane {

class TControlCustom {
 public:
  TControlCustom() = default;
  virtual ~TControlCustom() = default;
  TControlCustom(const TControlCustom&) = delete;
  TControlCustom& operator=(const TControlCustom&) = delete;

  // Frames `payload` and hands it to SendRaw. `target` null: every connection.
  int SendFrame(const uint8_t* payload, size_t length, TConnData* target);
  // Puts the 12-byte message header in front of `body` and sends it as one frame.
  int SendMessage(uint16_t kind, int32_t dataCode, TConnData* target, const void* body,
                  size_t bodyLength, int32_t value);
  int SendData(int32_t dataCode, int32_t value, TConnData* target, const void* body,
               size_t bodyLength);

  // The bytes of one frame carrying `payload`.
  static std::vector<uint8_t> Frame(const uint8_t* payload, size_t length);
  // The payload of one message.
  static std::vector<uint8_t> Message(uint16_t kind, int32_t dataCode, int32_t value,
                                      const void* body, size_t bodyLength);

 protected:
  // Writes a whole frame: the bytes written, or -1.
  virtual int SendRaw(const uint8_t* bytes, size_t length, TConnData* target) = 0;
  // One complete, checked message (payload of a frame) from `connection`.
  virtual void HandleMessage(const uint8_t* message, size_t length, TConnData& connection) = 0;

  // Feeds bytes received on `connection`; false when it must be closed (framing error).
  bool SocketRead(TConnData& connection, const uint8_t* data, size_t length);

  // The one logged-in connection of the service, or null.
  TConnData* Authorized = nullptr;
};

}  // namespace korvane
