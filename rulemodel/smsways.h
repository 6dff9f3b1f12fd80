// The ways out of the SMS actions: the local SMS gateway and a device's SOAP service. Their
// code lives in soap/, which builds on common/, so a program that runs SMS actions hands an
// implementation to its rules through TRuleOwner::SmsWays.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runlimit.h"

namespace korvane {

class TMessagePoster;

// The SMS actions call it on the engine's thread; the owner keeps it alive with the engine.
class TSmsWays {
 public:
  virtual ~TSmsWays() = default;

  // One SMS to `number` through the SMS gateway application at `address`:`port` (degree
  // signs removed, a long text in numbered parts), with the gateway client's texts (CR LF
  // lines) added to `report`. 0 when every part was sent, kUnreachable when the gateway did
  // not take a connection in time (the rest was not tried), else -1. Blocks the caller for
  // a bounded time.
  static constexpr int kUnreachable = -2;
  virtual int SendLocal(const std::string& address, int port, const std::string& number,
                        const std::string& text, std::string& report) = 0;

  // Starts one SMS to `number` through the SOAP service of the device at `ip`:`port`, path
  // `service`, on a detached worker that reports through `poster` (WM_SMS_SENT, WM_SMS_FAILED
  // or WM_SMS_EXCEPTION) and holds `slot` until it ends. `finished`, when given, is called
  // on the worker after its report with whether the device took the SMS. Returns at once:
  // false when no worker could be started (then `finished` is never called).
  using TFinished = std::function<void(bool sent)>;
  virtual bool StartSoap(const std::string& ip, int port, const std::string& service,
                         const std::string& number, const std::string& text,
                         std::shared_ptr<TMessagePoster> poster,
                         std::shared_ptr<TRunLimit::TSlot> slot, TFinished finished) = 0;
};

}  // namespace korvane
