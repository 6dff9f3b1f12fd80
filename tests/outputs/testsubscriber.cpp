/*
 * Drives a libmosquitto client on the library's own network thread and hands what arrives to the
 * test's thread. The constructor registers static callbacks with the object as their user data,
 * connects asynchronously and starts the loop; the callbacks record the subscription and each
 * message under mutex_ and wake changed_, on which WaitSubscribed and WaitFor block until their
 * condition holds or the limit passes.
 */
#include "testsubscriber.h"

#include <mosquitto.h>
#include <unistd.h>

namespace korvane::testing {

TestSubscriber::TestSubscriber(int port, std::string filter, std::string caFile)
    : filter_(std::move(filter)) {
  mosquitto_lib_init();
  // The process id and object address keep client ids distinct when several subscribers share a
  // broker.
  const std::string id = "korvane-test-" + std::to_string(getpid()) + "-" +
                         std::to_string(reinterpret_cast<uintptr_t>(this));
  // false turns off the clean session, so the broker keeps the subscription across reconnects.
  client_ = mosquitto_new(id.c_str(), false, this);
  mosquitto_connect_callback_set(client_, &TestSubscriber::OnConnect);
  mosquitto_subscribe_callback_set(client_, &TestSubscriber::OnSubscribe);
  mosquitto_message_callback_set(client_, &TestSubscriber::OnMessage);
  mosquitto_reconnect_delay_set(client_, 1, 1, false);
  if (!caFile.empty()) {
    mosquitto_tls_set(client_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  mosquitto_connect_async(client_, "127.0.0.1", port, 30);
  mosquitto_loop_start(client_);
}

TestSubscriber::~TestSubscriber() {
  mosquitto_disconnect(client_);
  // The loop thread is stopped before destroy so no callback runs on a freed client or object.
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
}

void TestSubscriber::OnConnect(mosquitto* client, void* self, int result) {
  if (result == 0) {
    // Subscribing on every successful connect, at QoS 1, restores the subscription after a
    // reconnect too.
    mosquitto_subscribe(client, nullptr, static_cast<TestSubscriber*>(self)->filter_.c_str(), 1);
  }
}

void TestSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
  auto& subscriber = *static_cast<TestSubscriber*>(self);
  {
    std::lock_guard lock(subscriber.mutex_);
    subscriber.subscribed_ = true;
  }
  subscriber.changed_.notify_all();
}

void TestSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& subscriber = *static_cast<TestSubscriber*>(self);
  {
    std::lock_guard lock(subscriber.mutex_);
    subscriber.messages_.push_back({message->topic,
                                    std::string(static_cast<const char*>(message->payload),
                                                static_cast<size_t>(message->payloadlen)),
                                    message->retain});
  }
  subscriber.changed_.notify_all();
}

bool TestSubscriber::WaitSubscribed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return subscribed_; });
}

std::vector<ReceivedMessage> TestSubscriber::WaitFor(size_t count,
                                                     std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The result of the wait is ignored: on timeout the caller gets fewer than `count` messages and
  // must check the size.
  changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
  return messages_;
}

std::vector<ReceivedMessage> TestSubscriber::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

}  // namespace korvane::testing
