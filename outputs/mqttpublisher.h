// Publishes the service's event and alarm documents to an MQTT broker, on threads of its own:
// a network thread that connects, reconnects with back-off and runs the library's loop, and
// a feeder that hands queued messages over while the broker is connected. Publish() never
// blocks; while the broker is away messages wait in a bounded queue, in order, and what does
// not fit is dropped and counted (one log line a second). The broker learns "online" under
// <prefix>/status and, through the will, "offline" when the service goes away without saying
// so. One message is in flight at a time: a message cut off by a lost connection is resent
// before the next one, so nothing arrives out of order (QoS 1 may deliver it twice, in place).
//
// Publish() and Stats() may be called from any thread; the log function is called from the
// publisher's threads and must be thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "boundedqueue.h"
#include "brokeraddress.h"

struct mosquitto;

namespace korvane {

struct TMqttOptions {
  std::string Url;  // mqtt://host:port or mqtts://host:port
  std::string ClientId;
  std::string User;
  std::string Password;
  std::string CaFile;  // mqtts: the CA that signed the broker's certificate; empty: the system's
  std::string TopicPrefix;
  size_t QueueLimit = 10000;
  int ReconnectDelayMaxSeconds = 30;
};

class TMqttPublisher {
 public:
  using TLog = std::function<void(std::string line)>;

  struct TStats {
    uint64_t Published = 0;  // acknowledged by the broker
    uint64_t Dropped = 0;    // turned away by the full queue
    size_t Queued = 0;       // waiting for the broker
    bool Connected = false;
  };

  explicit TMqttPublisher(TMqttOptions options, TLog log);
  // Says "offline", gives queued messages a moment to leave, disconnects and joins.
  ~TMqttPublisher();
  TMqttPublisher(const TMqttPublisher&) = delete;
  TMqttPublisher& operator=(const TMqttPublisher&) = delete;

  // Checks the options and starts connecting. False, with `error` set, when the options
  // cannot work (bad URL, unreadable CA file); the publisher then publishes nothing.
  bool Start(std::string& error);

  // Queues one message (QoS 1). An empty retained payload removes the topic's retained one.
  void Publish(std::string topic, std::string payload, bool retain = false);

  TStats Stats() const;
  const std::string& StatusTopic() const { return statusTopic_; }

 private:
  struct TMessage {
    std::string Topic;
    std::string Payload;
    bool Retain = false;
  };

  // Callbacks of the library's network thread.
  static void OnConnect(mosquitto* client, void* self, int result);
  static void OnDisconnect(mosquitto* client, void* self, int result);
  static void OnPublish(mosquitto* client, void* self, int messageId);
  // The library's error lines (a TLS handshake that failed, say), each once until it changes.
  static void OnLibraryLog(mosquitto* client, void* self, int level, const char* text);

  void Feed();
  void RunNetwork();
  // Waits up to `delay` unless the network thread is told to stop.
  void Pause(std::chrono::milliseconds delay);
  void SayOfflineAndDisconnect();
  void LogOnce(std::string& last, const std::string& line);
  bool SendToLibrary(const TMessage& message);
  void ReportDrops();

  // How many handed-over messages may wait for the broker's acknowledgement at once; more
  // wait in our queue, so that a broker that is away costs only the queue's bound.
  static constexpr int kInFlightLimit = 1;

  TMqttOptions options_;
  TLog log_;
  TBrokerAddress address_;
  std::string statusTopic_;
  mosquitto* client_ = nullptr;
  TBoundedQueue<TMessage> queue_;

  mutable std::mutex mutex_;  // guards what the two threads share below
  std::condition_variable changed_;
  bool connected_ = false;
  bool stopping_ = false;         // the feeder drains and ends
  bool networkStopping_ = false;  // then the network thread says "offline" and ends
  int inFlight_ = 0;
  uint64_t published_ = 0;
  uint64_t droppedTotal_ = 0;
  int lastRefusal_ = 0;           // the last CONNACK refusal logged, 0 after a success
  std::string lastLibraryError_;  // likewise for the library's error lines
  std::string lastConnectError_;  // likewise for failed connection attempts

  std::thread network_;
  std::thread feeder_;
};

}  // namespace korvane
