/*
 * Turns SNMP traps decoded on the device library's trap thread into event records for the engine,
 * and reports how the trap port is doing. Start applies the security settings, opens the port and
 * retries the listen while the port is taken, then installs the handlers. The handlers share one
 * TQueue with the engine thread: they admit a trap only while fewer than its limit wait, count
 * drops and refusals in atomics, and post each batch's records as one kEventsMessage. The engine
 * reports each record it takes through Dequeued and collects the counters with the Take methods,
 * which read and reset them.
 */
#include "snmprcv.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "enginemessages.h"
#include "eventloop.h"
#include "global.h"
#include "hextext.h"
#include "logger.h"
#include "ruledata.h"
#include "trapsecuritytext.h"
#include "velmarapi.h"

namespace korvane {
namespace {

// With the half-second delay, skipped after the last attempt, a taken port is waited for at most 5
// × 500 ms = 2.5 s.
constexpr int kListenAttempts = 6;
constexpr auto kListenRetryDelay = std::chrono::milliseconds(500);

// Words of the refusal summary, in the order of velmarapi::TTrapRefusal.
constexpr const char* kRefusalWords[velmarapi::kTrapRefusalCount] = {
    "version not accepted", "wrong community", "unknown user",    "unknown engine ID",
    "security too low",     "wrong digest",    "not decryptable", "outside time window"};

static_assert(velmarapi::kTrapV1 == kTrapVersionV1 && velmarapi::kTrapV2c == kTrapVersionV2c &&
              velmarapi::kTrapV3 == kTrapVersionV3);

// This service's SNMPv3 engine ID (RFC 3411): enterprise 32473, format 5 (octets), and the
// machine ID, so that it stays the same across restarts and differs between machines.
std::vector<uint8_t> LocalEngineId() {
  // The first five octets are fixed; up to 16 octets from the machine ID follow, 21 octets in all.
  std::vector<uint8_t> id = {0x80, 0x00, 0x7e, 0xd9, 0x05};
  std::string machine;
  // Only the first whitespace-separated token is read; a missing file leaves `machine` empty.
  std::ifstream("/etc/machine-id") >> machine;
  if (machine.size() < 32) {
    // An unreadable or short ID is replaced by the decimal digits of a hash, which the loop below
    // still reads two characters at a time. A string of odd length loses its last character.
    machine = std::to_string(std::hash<std::string>()(machine + "korvane"));
  }
  // A 32-character machine ID gives exactly 16 octets; longer ones are cut at 16.
  for (size_t i = 0; i + 1 < machine.size() && id.size() < 5 + 16; i += 2) {
    uint8_t byte = 0;  // a file that is not hex still gives an engine ID
    std::from_chars(machine.data() + i, machine.data() + i + 2, byte, 16);
    id.push_back(byte);
  }
  return id;
}

// What a binary-input and a sensor trap both tell: which box and which of its points.
std::unique_ptr<TRuleData> DeviceEvent(EventKind kind, const std::string& ip,
                                       const std::string& mac, const std::string& device,
                                       const std::string& point, const std::string& status) {
  // Fills the fields the binary and sensor records share; each caller adds its own Value.
  auto event = std::make_unique<TRuleData>(esTrap, kind);
  event->SensorName = point;
  event->DeviceName = device;
  event->IP = ip;
  event->MAC = mac;
  event->State = status;
  return event;
}

}  // namespace

TSnmpRcv::TSnmpRcv(TEventLoop& loop, const TGlobal& global, TLogger& logger,
                   const std::string& mibFolder, size_t queueLimit)
    : loop_(loop),
      queue_(std::make_shared<TQueue>(queueLimit)),
      global_(global),
      logger_(logger),
      engineId_(LocalEngineId()) {
  // Clears any trap state the library kept before the MIB folder is set.
  velmarapi::TrapReset();
  velmarapi::TrapSetMibFolder(mibFolder);
}

TSnmpRcv::~TSnmpRcv() {
  Stop();
  // Leaves the library reset for whatever uses it next, after the port is closed.
  velmarapi::TrapReset();
}

void TSnmpRcv::Start() {
  if (running_) {
    return;
  }
  const std::string port = std::to_string(global_.SnmpPort);
  // Security is applied before the open, so the first datagram is already checked against the
  // current settings.
  ApplySecurity();
  if (velmarapi::TrapOpen("0.0.0.0", global_.SnmpPort) < 0) {
    logger_.Log("SNMP traps receiver can not be started on port " + port);
    return;
  }
  bool listening = false;
  int why = 0;
  for (int attempt = 1; attempt <= kListenAttempts && !listening; ++attempt) {
    // errno is cleared first, so a failure that sets no errno reads as 0 rather than the errno of
    // an earlier call.
    errno = 0;
    listening = velmarapi::TrapListen() >= 0;
    why = errno;
    // Only a port in use may come free; a refusal stays.
    if (!listening && why != EADDRINUSE && why != 0) {
      break;
    }
    if (!listening && attempt < kListenAttempts) {
      std::this_thread::sleep_for(kListenRetryDelay);
    }
  }
  if (listening) {
    logger_.Log("SNMP traps receiver is running on port " + port);
    if (!users_.empty()) {
      logger_.Log("SNMPv3 traps accepted from " + users_ + ", informs for engine ID " + "0x" +
                  HexText(engineId_, THexLetters::Lower));
    }
  } else {
    logger_.Log("SNMP traps receiver is not running (UDP port " + port + ListenFailure(why) + ")");
    // The opened port is closed again, so a failed Start holds no socket.
    velmarapi::TrapClose();
  }
  // The handlers are installed even when listening failed, but running_ stays false, so Stop will
  // not close anything.
  InstallHandlers();
  running_ = listening;
}

void TSnmpRcv::Stop() {
  if (!running_) {
    return;
  }
  velmarapi::TrapClose();
  logger_.Log("SNMP traps receiver disabled");
  running_ = false;
}

bool TSnmpRcv::TQueue::Enter() {
  // The count is raised before it is compared, so two trap threads can never both take the last
  // place. With Limit 25000, a call that finds 24999 waiting is admitted, and one that finds 25000
  // is undone and counted as dropped.
  if (Waiting.fetch_add(1) >= Limit) {
    Waiting.fetch_sub(1);
    Dropped.fetch_add(1);
    return false;
  }
  return true;
}

void TSnmpRcv::Dequeued() {
  // The engine must call this once for each record it takes, or Waiting stays high and later traps
  // are dropped.
  queue_->Waiting.fetch_sub(1);
}

size_t TSnmpRcv::TakeDropped() {
  // exchange reads and zeroes in one step, so a drop counted between two calls is reported exactly
  // once.
  return queue_->Dropped.exchange(0);
}

TSnmpRcv::TRefusals TSnmpRcv::TakeRefused() {
  TRefusals refusals{};
  for (size_t i = 0; i < queue_->Refused.size(); ++i) {
    // Each reason is reset on its own; a refusal arriving mid-loop lands in this call or the next
    // one, never in both.
    refusals[i] = queue_->Refused[i].exchange(0);
  }
  return refusals;
}

std::string TSnmpRcv::RefusedText(const TRefusals& refusals) {
  size_t total = 0;
  std::string reasons;
  for (size_t i = 0; i < refusals.size(); ++i) {
    if (refusals[i] > 0) {
      total += refusals[i];
      reasons +=
          (reasons.empty() ? "" : ", ") + std::to_string(refusals[i]) + " " + RefusalWords(i);
    }
  }
  return total == 0 ? std::string() : std::to_string(total) + " traps refused (" + reasons + ")";
}

const char* TSnmpRcv::RefusalWords(size_t reason) {
  // An index past the eight words gives "other" rather than reading outside the table.
  return reason < std::size(kRefusalWords) ? kRefusalWords[reason] : "other";
}

void TSnmpRcv::ApplySecurity() {
  velmarapi::TTrapSecurity security;
  security.EngineId = engineId_;
  security.Community = global_.TrapCommunity;
  std::string error;
  // When the versions do not parse, security.Versions keeps its default.
  if (const auto versions = ParseTrapVersions(global_.TrapVersions, error)) {
    security.Versions = *versions;
  } else {
    logger_.Log("Trap settings invalid, all versions accepted: " + error);
  }
  users_.clear();
  if (const auto users = ParseTrapUsers(global_.TrapUsers, error)) {
    for (const TTrapUserSetting& user : *users) {
      security.Users.push_back({user.Name, user.EngineId,
                                static_cast<velmarapi::TUsmAuth>(user.Auth), user.AuthKey,
                                static_cast<velmarapi::TUsmPriv>(user.Priv), user.PrivKey});
    }
    // The users are named in the log only when SNMPv3 is among the accepted versions.
    users_ = (security.Versions & velmarapi::kTrapV3) != 0 ? DescribeTrapUsers(*users) : "";
  } else {
    logger_.Log("Trap settings invalid, SNMPv3 traps refused: " + error);
  }
  // When the library rejects the whole set, it is applied again without users, so v1 and v2c traps
  // keep their community check.
  if (velmarapi::TrapSetSecurity(security) != 0) {
    security.Users.clear();
    users_.clear();
    velmarapi::TrapSetSecurity(security);
    logger_.Log("Trap settings invalid, SNMPv3 traps refused");
  }
}

void TSnmpRcv::InstallHandlers() {
  // The handlers run on the library's trap thread: they only build a record, while the
  // queue has room (a flood must not grow the service's memory without bound), and post the
  // records of each batch the library read together.
  velmarapi::TTrapHandlers handlers;
  // Reading the current handlers first keeps any handler not set below as the library has it.
  velmarapi::TrapGetHandlers(handlers);
  // Only handlers running on the trap thread touch `pending`, so it needs no lock.
  auto pending = std::make_shared<TEvents>();  // the trap thread's alone
  // Wraps a record builder so a record is built only after the queue admits it; a refused trap
  // costs no allocation.
  const auto posting = [queue = queue_, pending](auto makeEvent) {
    return [queue, pending, makeEvent](intptr_t, const auto& trap) {
      if (queue->Enter()) {
        pending->push_back(makeEvent(trap));
      }
    };
  };
  handlers.BatchEnd = [loop = &loop_, pending](intptr_t) {
    if (!pending->empty()) {
      // The message carries the records' ownership to the engine.
      loop->PostOwned(kEventsMessage, std::make_unique<TEvents>(std::move(*pending)), 0);
      pending->clear();
      // The moved-from vector is cleared and given room again, so its state after the move does
      // not matter.
      pending->reserve(32);
    }
  };
  handlers.Binary = posting([](const velmarapi::TBinaryTrap& trap) {
    return BinaryEvent(trap.Ip, trap.Mac, trap.DeviceName, trap.InputName, trap.Value, trap.State);
  });
  handlers.Sensor = posting([](const velmarapi::TSensorTrap& trap) {
    return SensorEvent(trap.Ip, trap.Mac, trap.DeviceName, trap.ValueTenths, trap.SensorName,
                       trap.State, trap.Unit);
  });
  handlers.ColdStart =
      posting([](const velmarapi::TColdStartTrap& trap) { return ColdStartEvent(trap.Ip); });
  // Counted only: a line per refused datagram would let anyone fill the log.
  handlers.Refused = [queue = queue_](intptr_t, velmarapi::TTrapRefusal reason,
                                      const std::string&) {
    // The reason is used directly as an index into the eight counters.
    queue->Refused[static_cast<size_t>(reason)].fetch_add(1);
  };
  velmarapi::TrapSetHandlers(handlers);
}

std::unique_ptr<TRuleData> TSnmpRcv::BinaryEvent(const std::string& ip, const std::string& mac,
                                                 const std::string& device,
                                                 const std::string& input, const std::string& value,
                                                 const std::string& status) {
  auto event = DeviceEvent(ekBinaryTrap, ip, mac, device, input, status);
  event->Value = value;
  return event;
}

std::unique_ptr<TRuleData> TSnmpRcv::SensorEvent(const std::string& ip, const std::string& mac,
                                                 const std::string& device, int valueTenths,
                                                 const std::string& sensor,
                                                 const std::string& status,
                                                 const std::string& unit) {
  auto event = DeviceEvent(ekSensorTrap, ip, mac, device, sensor, status);
  // The sensor value arrives in tenths and is stored as text with one decimal.
  event->Value = Tenths(valueTenths);
  event->Unit = unit;
  return event;
}

std::unique_ptr<TRuleData> TSnmpRcv::ColdStartEvent(const std::string& ip) {
  auto event = std::make_unique<TRuleData>(esTrap, ekColdStart);
  event->IP = ip;
  event->State = "alarm";
  // A cold start carries only the sender's address; its state and value are fixed.
  event->Value = "start";
  return event;
}

std::string TSnmpRcv::ListenFailure(int error) {
  switch (error) {
    case EADDRINUSE:
    case 0:
      // errno 0, a listen failure that gave no reason, is reported like a port in use.
      return " is probably occupied another application";
    case EACCES:
      return " may not be bound by this process: ports below 1024 need the capability "
             "CAP_NET_BIND_SERVICE, which the service's unit gives";
    default:
      return " cannot be bound: " + std::string(std::strerror(error));
  }
}

std::string TSnmpRcv::Tenths(int valueTenths) {
  // The value is widened before the absolute value is taken, so INT_MIN does not overflow. For
  // example, 123 gives "12.3".
  const long long magnitude = std::llabs(static_cast<long long>(valueTenths));
  return std::string(valueTenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
         std::to_string(magnitude % 10);
}

}  // namespace korvane
