// One SMS through the GSM modem of a Tessaro device, over the device's SOAP service.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

// What became of one SMS; the worker reports it, the engine logs it.
struct TSoapSmsOutcome {
  enum TKind { Sent, Failed, Exception };
  TKind Kind = Failed;
  int32_t Rslt = 0;  // the device's answer; 0 when none was read
  int32_t ID = 0;
  std::string Fault;  // the runtime's fault text when the call itself failed
};

// Bound on each of connecting, sending and receiving; a device that never answers is a
// failure after at most a few of these.
inline constexpr std::chrono::seconds kSoapSmsTimeout{10};

// "http://<ip>:<port>/<service>", the endpoint of the device's SMS service.
std::string TsrSmsEndpoint(const std::string& ip, int port, const std::string& service);

// Sends `text` to `number` (both as they are) with tsr:QueueAdd (queue "GsmOut", command
// "SMS") and waits for the answer. Blocks for a bounded time; any thread may call it, each
// call uses a proxy of its own. Every SOAP error, HTTP error and time-out gives Failed, with
// the runtime's fault text.
TSoapSmsOutcome SendSoapSms(const std::string& endpoint, const std::string& number,
                            const std::string& text,
                            std::chrono::seconds timeout = kSoapSmsTimeout);

// The device SMS action's way out: removes degree signs from `text`, then runs SendSoapSms
// on a detached worker thread of its own and hands the outcome to `report` on that thread
// (an exception inside gives Kind Exception). Returns false when no thread could be
// started. `report` must be safe to call from another thread (posting to the engine is).
bool StartSoapSms(std::string endpoint, std::string number, std::string text,
                  std::function<void(const TSoapSmsOutcome&)> report,
                  std::chrono::seconds timeout = kSoapSmsTimeout);

}  // namespace korvane
