/*
 * Drives one mosquitto client from two threads. RunNetwork connects, reconnects with a doubling
 * back-off and runs the library's loop, and the library's callbacks run inside that loop on the
 * same thread. Feed pops queued messages and hands them over only while the broker is connected
 * and nothing is in flight. The callbacks and both threads share the state under mutex_ and wake
 * each other through changed_. inFlight_ is raised before each hand-over and lowered on the
 * broker's acknowledgement or on a failed hand-over, which is what holds Feed to one message at a
 * time. Shutdown runs in two phases: the feeder stops and drains first, then the network thread
 * says "offline" and disconnects.
 */
#include "mqttpublisher.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace korvane {
namespace {

// Used for the documents, the status messages and the will alike, so the broker acknowledges each
// with a PUBACK that OnPublish counts.
constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;
// How often Feed collects and logs queue drops; it also bounds each of its waits, so a report is
// never held up by an idle queue.
constexpr auto kReportPeriod = std::chrono::seconds(1);
// At a stop, queued messages get this long to reach a connected broker.
constexpr auto kStopDrainTime = std::chrono::seconds(1);

// mosquitto_lib_init must run once per process before any client is made; call_once keeps that
// true when several publishers start, one after another or at once.
void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// A host containing ':' is an IPv6 literal and gets brackets, so "::1" and 1883 give "[::1]:1883",
// and "broker" and 1883 give "broker:1883". Used only in log lines.
std::string Endpoint(const TBrokerAddress& address) {
  const bool v6 = address.Host.find(':') != std::string::npos;
  return (v6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port);
}

}  // namespace

// statusTopic_ reads options_ after the move, which works because options_ is declared before it.
TMqttPublisher::TMqttPublisher(TMqttOptions options, TLog log)
    : options_(std::move(options)),
      log_(std::move(log)),
      statusTopic_(options_.TopicPrefix + "/status"),
      queue_(options_.QueueLimit) {}

// A Start that failed after mosquitto_new leaves client_ set but no thread running; the joinable
// checks cover that case. The feeder is joined first because its last messages still need the
// network thread's loop to go out and be acknowledged.
TMqttPublisher::~TMqttPublisher() {
  if (client_ == nullptr) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (feeder_.joinable()) {
    feeder_.join();
  }
  {
    std::lock_guard lock(mutex_);
    networkStopping_ = true;
  }
  changed_.notify_all();
  if (network_.joinable()) {
    network_.join();
  }
  // Both threads are joined, so no callback can run any more.
  mosquitto_destroy(client_);
}

// Sets the will and every option before the network thread makes its first connection attempt.
// `this` is passed as the client's user data, which is how the static callbacks find the
// publisher.
bool TMqttPublisher::Start(std::string& error) {
  auto address = TBrokerAddress::Parse(options_.Url, error);
  if (!address) {
    return false;
  }
  address_ = std::move(*address);
  InitLibraryOnce();
  client_ =
      mosquitto_new(options_.ClientId.empty() ? nullptr : options_.ClientId.c_str(), true, this);
  if (client_ == nullptr) {
    error = "the MQTT client could not be created";
    return false;
  }
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_max_inflight_messages_set(client_, kInFlightLimit);
  // Small messages one at a time: without this each would wait for the delayed ACK.
  mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
  if (!options_.User.empty() &&
      mosquitto_username_pw_set(client_, options_.User.c_str(),
                                options_.Password.empty() ? nullptr : options_.Password.c_str()) !=
          MOSQ_ERR_SUCCESS) {
    error = "the MQTT user name or password cannot be used";
    return false;
  }
  // sizeof minus 1 leaves out the terminating NUL, giving a 7-byte payload. The will is retained,
  // so a subscriber that comes later still sees "offline".
  static constexpr char kOffline[] = "offline";
  if (mosquitto_will_set(client_, statusTopic_.c_str(), sizeof kOffline - 1, kOffline, kQos,
                         true) != MOSQ_ERR_SUCCESS) {
    error = "the MQTT topic prefix is not a usable topic";
    return false;
  }
  if (address_.Tls) {
    // Either a CA file of our own or the system's certificate directory is given, never both.
    const bool ownCa = !options_.CaFile.empty();
    const int result =
        mosquitto_tls_set(client_, ownCa ? options_.CaFile.c_str() : nullptr,
                          ownCa ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr);
    if (result != MOSQ_ERR_SUCCESS) {
      error = "TLS for the broker cannot be set up: " + std::string(mosquitto_strerror(result)) +
              (ownCa ? " (MqttCaFile " + options_.CaFile + ")" : "");
      return false;
    }
  }
  mosquitto_connect_callback_set(client_, &TMqttPublisher::OnConnect);
  mosquitto_disconnect_callback_set(client_, &TMqttPublisher::OnDisconnect);
  mosquitto_publish_callback_set(client_, &TMqttPublisher::OnPublish);
  mosquitto_log_callback_set(client_, &TMqttPublisher::OnLibraryLog);
  // Our own thread runs the library's loop: it keeps reconnecting after failures that the
  // library's thread gives up on (a name that does not resolve yet, a failed TLS handshake).
  mosquitto_threaded_set(client_, true);
  // The network thread starts first, but the order does not matter: Feed sends nothing until
  // OnConnect sets connected_.
  network_ = std::thread([this] { RunNetwork(); });
  feeder_ = std::thread([this] { Feed(); });
  return true;
}

void TMqttPublisher::Publish(std::string topic, std::string payload, bool retain) {
  // A push onto a full queue is only counted by the queue; ReportDrops collects that count.
  queue_.Push(TMessage{std::move(topic), std::move(payload), retain});
}

TMqttPublisher::TStats TMqttPublisher::Stats() const {
  std::lock_guard lock(mutex_);
  return TStats{published_, droppedTotal_, queue_.Size(), connected_};
}

// A non-zero result is the broker's CONNACK refusal code. It is logged only when it differs from
// the last one logged, so repeated refusals with the same code during reconnects give one line.
void TMqttPublisher::OnConnect(mosquitto* client, void* self, int result) {
  auto& publisher = *static_cast<TMqttPublisher*>(self);
  if (result != 0) {
    bool fresh = false;
    {
      std::lock_guard lock(publisher.mutex_);
      fresh = std::exchange(publisher.lastRefusal_, result) != result;
    }
    if (fresh) {
      publisher.log_("MQTT: the broker " + Endpoint(publisher.address_) +
                     " refused the connection: " + mosquitto_connack_string(result));
    }
    return;
  }
  static constexpr char kOnline[] = "online";
  {
    std::lock_guard lock(publisher.mutex_);
    publisher.connected_ = true;
    publisher.lastRefusal_ = 0;
    publisher.lastLibraryError_.clear();
    // Set in the same locked step as connected_, so Feed sees one message in flight and sends
    // nothing until "online" is acknowledged; "online" therefore precedes every queued message.
    ++publisher.inFlight_;
  }
  if (mosquitto_publish(client, nullptr, publisher.statusTopic_.c_str(), sizeof kOnline - 1,
                        kOnline, kQos, true) != MOSQ_ERR_SUCCESS) {
    std::lock_guard lock(publisher.mutex_);
    // The hand-over failed, so no PUBACK will come; without this the feeder would wait forever.
    --publisher.inFlight_;
  }
  publisher.changed_.notify_all();
  publisher.log_("MQTT: connected to " + Endpoint(publisher.address_));
}

// inFlight_ is left as it is: an unacknowledged QoS 1 message is resent by the library after the
// reconnect, and its PUBACK lowers the count then. Failed attempts (never connected) and the
// deliberate disconnect at stop are not logged.
void TMqttPublisher::OnDisconnect(mosquitto* /*client*/, void* self, int result) {
  auto& publisher = *static_cast<TMqttPublisher*>(self);
  bool wasConnected = false;
  bool stopping = false;
  {
    std::lock_guard lock(publisher.mutex_);
    wasConnected = std::exchange(publisher.connected_, false);
    stopping = publisher.stopping_;
  }
  publisher.changed_.notify_all();
  if (wasConnected && result != 0 && !stopping) {
    publisher.log_("MQTT: lost the connection to " + Endpoint(publisher.address_) +
                   ", reconnecting");
  }
}

// The status messages raise inFlight_ too, so their acknowledgements also count in published_.
void TMqttPublisher::OnPublish(mosquitto* /*client*/, void* self, int /*messageId*/) {
  auto& publisher = *static_cast<TMqttPublisher*>(self);
  {
    std::lock_guard lock(publisher.mutex_);
    --publisher.inFlight_;
    ++publisher.published_;
  }
  publisher.changed_.notify_all();
}

// OnConnect clears lastLibraryError_, so an error that comes back after a successful connection is
// logged again.
void TMqttPublisher::OnLibraryLog(mosquitto* /*client*/, void* self, int level, const char* text) {
  if (level != MOSQ_LOG_ERR || text == nullptr) {
    return;
  }
  auto& publisher = *static_cast<TMqttPublisher*>(self);
  {
    std::lock_guard lock(publisher.mutex_);
    if (publisher.lastLibraryError_ == text) {
      return;
    }
    publisher.lastLibraryError_ = text;
  }
  publisher.log_(std::string("MQTT: ") + text);
}

// Returns false only when the library ran out of memory, which tells Feed to put the message back
// at the front. True means the library took the message or it was dropped for good.
bool TMqttPublisher::SendToLibrary(const TMessage& message) {
  // Counted before the library has it: its acknowledgement may come back at once.
  {
    std::lock_guard lock(mutex_);
    ++inFlight_;
  }
  const int result = mosquitto_publish(client_, nullptr, message.Topic.c_str(),
                                       static_cast<int>(message.Payload.size()),
                                       message.Payload.data(), kQos, message.Retain);
  // A QoS 1 message that finds the connection just lost is kept by the library and sent
  // after the reconnect, before anything else.
  if (result == MOSQ_ERR_SUCCESS || result == MOSQ_ERR_NO_CONN) {
    return true;
  }
  std::lock_guard lock(mutex_);
  --inFlight_;
  if (result == MOSQ_ERR_NOMEM) {
    return false;  // tried again
  }
  ++droppedTotal_;  // a message the broker can never take (a topic that is not UTF-8, say)
  return true;
}

// Feed calls this once per kReportPeriod and once as it ends, so drops cost at most one log line a
// second.
void TMqttPublisher::ReportDrops() {
  const uint64_t dropped = queue_.TakeDropped();
  if (dropped == 0) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    droppedTotal_ += dropped;
  }
  log_("MQTT: " + std::to_string(dropped) + " messages dropped (queue full)");
}

// `last` is one of the lastXxx members. log_ is called after the lock is released, so a slow log
// function does not hold up the callbacks.
void TMqttPublisher::LogOnce(std::string& last, const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    if (last == line) {
      return;
    }
    last = line;
  }
  log_(line);
}

// Only networkStopping_ cuts the wait short; the feeder's stop does not.
void TMqttPublisher::Pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, delay, [this] { return networkStopping_; });
}

// The back-off starts at 1 s and doubles after each failed attempt or loop error, up to
// ReconnectDelayMaxSeconds (at least 1). A maximum of 30 gives waits of 1, 2, 4, 8, 16, 30, 30 s.
// It returns to 1 s once a loop turn finds the connection up.
void TMqttPublisher::RunNetwork() {
  constexpr auto kFirstDelay = std::chrono::milliseconds(1000);
  const auto longestDelay =
      std::chrono::milliseconds(1000 * std::max(1, options_.ReconnectDelayMaxSeconds));
  constexpr int kLoopTimeoutMs = 100;
  auto delay = kFirstDelay;
  bool attempted = false;
  const auto stopping = [this] {
    std::lock_guard lock(mutex_);
    return networkStopping_;
  };
  while (!stopping()) {
    // A negative socket means no connection is open: none was made yet, or the library closed it
    // after a failure.
    if (mosquitto_socket(client_) < 0) {
      const int result = attempted ? mosquitto_reconnect_async(client_)
                                   : mosquitto_connect_async(client_, address_.Host.c_str(),
                                                             address_.Port, kKeepAliveSeconds);
      // The first attempt passes host, port and keep-alive; each later attempt reuses them through
      // reconnect_async.
      attempted = true;
      if (result != MOSQ_ERR_SUCCESS) {
        LogOnce(lastConnectError_,
                "MQTT: cannot connect to " + Endpoint(address_) + " (" +
                    (result == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                              : std::string(mosquitto_strerror(result))) +
                    "), trying again");
        Pause(delay);
        delay = std::min(delay * 2, longestDelay);
        continue;
      }
    }
    // The 100 ms timeout keeps stop checks frequent.
    const int result = mosquitto_loop(client_, kLoopTimeoutMs, 1);
    bool connected = false;
    {
      std::lock_guard lock(mutex_);
      connected = connected_;
    }
    if (connected) {
      delay = kFirstDelay;
      // So the same connection error, if it comes back after this success, is logged again.
      lastConnectError_.clear();
    }
    if (result != MOSQ_ERR_SUCCESS) {
      // The library has closed the socket; the next turn reconnects after the back-off.
      Pause(delay);
      delay = std::min(delay * 2, longestDelay);
    }
  }
  // Reached only after networkStopping_ is set, which the destructor does once the feeder has
  // ended.
  SayOfflineAndDisconnect();
}

// A clean disconnect does not fire the will, so "offline" is published explicitly to replace the
// retained "online". The loop then runs for up to kStopDrainTime, until everything in flight, this
// message included, is acknowledged or the connection is gone.
void TMqttPublisher::SayOfflineAndDisconnect() {
  bool connected = false;
  {
    std::lock_guard lock(mutex_);
    connected = connected_;
  }
  if (connected) {
    static constexpr char kOffline[] = "offline";
    {
      std::lock_guard lock(mutex_);
      ++inFlight_;
    }
    if (mosquitto_publish(client_, nullptr, statusTopic_.c_str(), sizeof kOffline - 1, kOffline,
                          kQos, true) != MOSQ_ERR_SUCCESS) {
      std::lock_guard lock(mutex_);
      --inFlight_;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStopDrainTime;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (inFlight_ == 0 || !connected_) {
          break;
        }
      }
      // A loop error means the connection is lost, so no further acknowledgement can arrive.
      if (mosquitto_loop(client_, 50, 1) != MOSQ_ERR_SUCCESS) {
        break;
      }
    }
  }
  mosquitto_disconnect(client_);
  // At most three 50 ms turns; it ends early once the library has closed the socket.
  for (int turn = 0; turn < 3 && mosquitto_socket(client_) >= 0; ++turn) {
    mosquitto_loop(client_, 50, 1);  // lets the DISCONNECT packet out
  }
}

// Once stopping_ is set, Feed keeps sending while connected for at most kStopDrainTime. It ends at
// once if the broker is away or the queue is empty.
void TMqttPublisher::Feed() {
  auto nextReport = std::chrono::steady_clock::now() + kReportPeriod;
  std::optional<std::chrono::steady_clock::time_point> stopDeadline;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextReport) {
      ReportDrops();
      nextReport = now + kReportPeriod;
    }
    bool ready = false;
    {
      std::unique_lock lock(mutex_);
      // Without a stop deadline, value_or makes the wait end at the next report.
      changed_.wait_until(lock, std::min(nextReport, stopDeadline.value_or(nextReport)), [this] {
        return stopping_ || (connected_ && inFlight_ < kInFlightLimit);
      });
      if (stopping_ && !stopDeadline) {
        // Fixed on the first turn that sees the stop, so the drain time is counted from the stop.
        stopDeadline = std::chrono::steady_clock::now() + kStopDrainTime;
      }
      ready = connected_ && inFlight_ < kInFlightLimit;
      if (stopping_ && (!connected_ || queue_.Size() == 0 ||
                        std::chrono::steady_clock::now() >= *stopDeadline)) {
        break;
      }
    }
    // Woken by a timeout, or by a change that leaves no room: the loop goes back to reporting and
    // waiting.
    if (!ready) {
      continue;
    }
    const auto until = std::min(nextReport, stopDeadline.value_or(nextReport));
    // The optional is empty when no message came by `until`, and the loop then goes around again.
    std::optional<TMessage> message = queue_.PopUntil(until);
    if (message && !SendToLibrary(*message)) {
      queue_.PushFront(std::move(*message));
    }
  }
  // Drops counted during the final turns are still added to the total and logged.
  ReportDrops();
}

}  // namespace korvane
