// A control-channel client for tests: speaks the frames byte for byte over a blocking
// loopback socket and keeps every message it receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frameassembler.h"

namespace korvane::testing {

struct Message {
  uint16_t kind = 0;
  int32_t code = 0;
  int32_t value = 0;
  std::vector<uint8_t> body;

  std::string Text() const;  // the body up to its first zero byte
};

class TestClient {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWait{5000};

  // The service's local socket.
  struct LocalSocket {
    std::string Path;
  };

  explicit TestClient(int port);
  // Connects to `address` (IPv4 or IPv6 text) instead of loopback, from the local address
  // `source` when one is given: for peers in a test's own network namespace and for guessers
  // that rotate their address.
  TestClient(const std::string& address, int port, const std::string& source = {});
  explicit TestClient(const LocalSocket& socket);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // Waits for the challenge; the 12 characters.
  std::string Challenge();
  // Announces client type 1, as the desktop programs do.
  void Announce(uint8_t clientType = 1);
  // Answers the challenge with `password`; the login result code, or -1 without an answer.
  int Login(const std::string& password);

  void SendMessage(uint16_t kind, int32_t code, int32_t value, const std::vector<uint8_t>& body);
  void SendData(int32_t code, int32_t value, const std::vector<uint8_t>& body = {});
  void SendRaw(const std::vector<uint8_t>& bytes);

  // Reads until a message matching `match` arrives (it is returned and kept), the peer
  // closes, or `timeout` passes.
  std::optional<Message> WaitFor(const std::function<bool(const Message&)>& match,
                                 std::chrono::milliseconds timeout = kWait);
  std::optional<Message> WaitForData(int32_t code, std::chrono::milliseconds timeout = kWait);
  std::optional<Message> WaitForText(const std::string& part,
                                     std::chrono::milliseconds timeout = kWait);
  // True when the service closes the connection within `timeout`.
  bool WaitForClose(std::chrono::milliseconds timeout = kWait);

  const std::vector<Message>& Received() const { return received_; }

 private:
  // Reads what arrives within `timeout`; false when the peer closed or the frames broke.
  bool Pump(std::chrono::milliseconds timeout);

  int fd_ = -1;
  bool closed_ = false;
  std::string challenge_;
  TFrameAssembler frames_;
  std::vector<Message> received_;
  size_t matched_ = 0;  // messages before this index were already returned by WaitFor
};

}  // namespace korvane::testing
