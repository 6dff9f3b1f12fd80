// The service's one SNMP trap receiver. Traps are decoded by the device library on its
// trap thread; each becomes an event record posted to the engine, which logs it and offers
// it to every rule. Start/Stop run on the engine's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enginemessages.h"

namespace korvane {

class TEventLoop;
class TGlobal;
class TLogger;
class TRuleData;

class TSnmpRcv {
 public:
  // Every reference must outlive the receiver. `mibFolder` is where the device MIB lies.
  // At most `queueLimit` traps wait for the engine; more are dropped and counted.
  TSnmpRcv(TEventLoop& loop, const TGlobal& global, TLogger& logger, const std::string& mibFolder,
           size_t queueLimit = kDefaultQueueLimit);
  ~TSnmpRcv();
  TSnmpRcv(const TSnmpRcv&) = delete;
  TSnmpRcv& operator=(const TSnmpRcv&) = delete;

  // Opens the trap port (SnmpPort of the settings) and starts listening, trying six times
  // half a second apart while the port is taken. The handlers are installed either way.
  void Start();
  void Stop();
  bool Running() const { return running_; }

  // Enough for a burst of 20,000 traps; a queued trap takes about 1 KiB. A longer queue
  // only makes the service slower to answer while it drains.
  static constexpr size_t kDefaultQueueLimit = 25000;
  // The events of one batch of datagrams, posted together as kEventsMessage (w: a TEvents
  // the engine takes over), so that a burst costs one message per batch instead of one
  // per trap.
  using TEvents = std::vector<std::unique_ptr<TRuleData>>;
  static constexpr uint32_t kEventsMessage = WM_SNMP_EVENT + 1000;
  // The engine took one posted trap off the queue.
  void Dequeued();
  // Traps dropped since the last call, because the queue was full.
  size_t TakeDropped();
  // Traps posted to the engine and not yet taken off the queue.
  size_t Waiting() const { return queue_->Waiting.load(); }
  // The messages refused since the last call, by reason (velmarapi::TTrapRefusal).
  using TRefusals = std::array<size_t, 8>;
  TRefusals TakeRefused();
  // The summary line of `refusals` ("5 traps refused (3 wrong digest, ...)"), empty for none.
  static std::string RefusedText(const TRefusals& refusals);
  // The words of a refusal reason, as the log and the metrics name it.
  static const char* RefusalWords(size_t reason);

  // Event records for the three trap kinds, as the engine receives them.
  static std::unique_ptr<TRuleData> BinaryEvent(const std::string& ip, const std::string& mac,
                                                const std::string& device, const std::string& input,
                                                const std::string& value,
                                                const std::string& status);
  static std::unique_ptr<TRuleData> SensorEvent(const std::string& ip, const std::string& mac,
                                                const std::string& device, int valueTenths,
                                                const std::string& sensor,
                                                const std::string& status, const std::string& unit);
  static std::unique_ptr<TRuleData> ColdStartEvent(const std::string& ip);
  // A reading in tenths with one decimal: -25 gives "-2.5", -5 gives "-0.5".
  static std::string Tenths(int valueTenths);
  // Why the trap port could not be bound (`error`: the errno of the attempt), as the end of
  // the log line that names the port.
  static std::string ListenFailure(int error);

 private:
  void InstallHandlers();
  // Versions, community and SNMPv3 users of the settings, for the next listen.
  void ApplySecurity();

  // Shared with the handlers, which run on the library's trap thread.
  struct TQueue {
    explicit TQueue(size_t limit) : Limit(limit) {}
    const size_t Limit;
    std::atomic<size_t> Waiting{0};
    std::atomic<size_t> Dropped{0};
    std::array<std::atomic<size_t>, 8> Refused{};  // by velmarapi::TTrapRefusal
    // Takes a place in the queue, or counts a drop.
    bool Enter();
  };

  TEventLoop& loop_;
  std::shared_ptr<TQueue> queue_;
  const TGlobal& global_;
  TLogger& logger_;
  bool running_ = false;
  const std::vector<uint8_t> engineId_;
  std::string users_;  // the SNMPv3 users in force, as the log names them
};

}  // namespace korvane
