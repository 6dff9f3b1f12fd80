// An MQTT subscriber for tests, in the test's process: a persistent session (it keeps its
// subscription and is sent what it missed across a broker restart when the broker keeps
// sessions), QoS 1, every message kept with its retain flag.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace korvane::testing {

struct ReceivedMessage {
  std::string Topic;
  std::string Payload;
  bool Retained = false;
};

class TestSubscriber {
 public:
  // Connects to 127.0.0.1:`port` and subscribes to `filter`; `caFile` for a TLS broker.
  TestSubscriber(int port, std::string filter, std::string caFile = {});
  ~TestSubscriber();
  TestSubscriber(const TestSubscriber&) = delete;
  TestSubscriber& operator=(const TestSubscriber&) = delete;

  // Waits until the subscription is in place.
  bool WaitSubscribed(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until at least `count` messages came; what came.
  std::vector<ReceivedMessage> WaitFor(size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<ReceivedMessage> Messages() const;

 private:
  static void OnConnect(mosquitto* client, void* self, int result);
  static void OnSubscribe(mosquitto* client, void* self, int mid, int count, const int* granted);
  static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);

  std::string filter_;
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool subscribed_ = false;
  std::vector<ReceivedMessage> messages_;
};

}  // namespace korvane::testing
