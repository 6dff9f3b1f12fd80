#include "snmprcv.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "enginemessages.h"
#include "eventloop.h"
#include "global.h"
#include "logger.h"
#include "ruledata.h"
#include "velmarapi.h"

namespace korvane {
namespace {

constexpr int kListenAttempts = 6;
constexpr auto kListenRetryDelay = std::chrono::milliseconds(500);

}  // namespace

TSnmpRcv::TSnmpRcv(TEventLoop& loop, const TGlobal& global, TLogger& logger,
                   const std::string& mibFolder, size_t queueLimit)
    : loop_(loop), queue_(std::make_shared<TQueue>(queueLimit)), global_(global), logger_(logger) {
  velmarapi::TrapReset();
  velmarapi::TrapSetMibFolder(mibFolder);
}

TSnmpRcv::~TSnmpRcv() {
  Stop();
  velmarapi::TrapReset();
}

void TSnmpRcv::Start() {
  if (running_) {
    return;
  }
  const std::string port = std::to_string(global_.SnmpPort);
  if (velmarapi::TrapOpen("0.0.0.0", global_.SnmpPort) < 0) {
    logger_.Log("SNMP traps receiver can not be started on port " + port);
    return;
  }
  bool listening = false;
  for (int attempt = 1; attempt <= kListenAttempts && !listening; ++attempt) {
    listening = velmarapi::TrapListen() >= 0;
    if (!listening && attempt < kListenAttempts) {
      std::this_thread::sleep_for(kListenRetryDelay);
    }
  }
  if (listening) {
    logger_.Log("SNMP traps receiver is running on port " + port);
  } else {
    logger_.Log("SNMP traps receiver is not running (UDP port " + port +
                " is probably occupied another application)");
    velmarapi::TrapClose();
  }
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
  if (Waiting.fetch_add(1) >= Limit) {
    Waiting.fetch_sub(1);
    Dropped.fetch_add(1);
    return false;
  }
  return true;
}

void TSnmpRcv::Dequeued() {
  queue_->Waiting.fetch_sub(1);
}

size_t TSnmpRcv::TakeDropped() {
  return queue_->Dropped.exchange(0);
}

void TSnmpRcv::InstallHandlers() {
  // The handlers run on the library's trap thread: they only build a record and post it,
  // while the queue has room. A flood must not grow the service's memory without bound.
  velmarapi::TTrapHandlers handlers;
  velmarapi::TrapGetHandlers(handlers);
  TEventLoop* loop = &loop_;
  handlers.Binary = [loop, queue = queue_](intptr_t, const velmarapi::TBinaryTrap& trap) {
    if (!queue->Enter()) {
      return;
    }
    loop->PostOwned(
        WM_SNMP_EVENT,
        BinaryEvent(trap.Ip, trap.Mac, trap.DeviceName, trap.InputName, trap.Value, trap.State), 0);
  };
  handlers.Sensor = [loop, queue = queue_](intptr_t, const velmarapi::TSensorTrap& trap) {
    if (!queue->Enter()) {
      return;
    }
    loop->PostOwned(WM_SNMP_EVENT,
                    SensorEvent(trap.Ip, trap.Mac, trap.DeviceName, trap.ValueTenths,
                                trap.SensorName, trap.State, trap.Unit),
                    0);
  };
  handlers.ColdStart = [loop, queue = queue_](intptr_t, const velmarapi::TColdStartTrap& trap) {
    if (!queue->Enter()) {
      return;
    }
    loop->PostOwned(WM_SNMP_EVENT, ColdStartEvent(trap.Ip), 0);
  };
  velmarapi::TrapSetHandlers(handlers);
}

std::unique_ptr<TRuleData> TSnmpRcv::BinaryEvent(const std::string& ip, const std::string& mac,
                                                 const std::string& device,
                                                 const std::string& input, const std::string& value,
                                                 const std::string& status) {
  auto event = std::make_unique<TRuleData>(esTrap, ekBinaryTrap);
  event->SensorName = input;
  event->DeviceName = device;
  event->IP = ip;
  event->MAC = mac;
  event->State = status;
  event->Value = value;
  return event;
}

std::unique_ptr<TRuleData> TSnmpRcv::SensorEvent(const std::string& ip, const std::string& mac,
                                                 const std::string& device, int valueTenths,
                                                 const std::string& sensor,
                                                 const std::string& status,
                                                 const std::string& unit) {
  auto event = std::make_unique<TRuleData>(esTrap, ekSensorTrap);
  event->SensorName = sensor;
  event->DeviceName = device;
  event->IP = ip;
  event->MAC = mac;
  event->State = status;
  event->Value = Tenths(valueTenths);
  event->Unit = unit;
  return event;
}

std::unique_ptr<TRuleData> TSnmpRcv::ColdStartEvent(const std::string& ip) {
  auto event = std::make_unique<TRuleData>(esTrap, ekColdStart);
  event->IP = ip;
  event->State = "alarm";
  event->Value = "start";
  return event;
}

std::string TSnmpRcv::Tenths(int valueTenths) {
  const long long magnitude = std::llabs(static_cast<long long>(valueTenths));
  return std::string(valueTenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
         std::to_string(magnitude % 10);
}

}  // namespace korvane
