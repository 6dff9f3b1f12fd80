// The service's one SNMP trap receiver. Traps are decoded by the device library on its
// trap thread; each becomes an event record posted to the engine, which logs it and offers
// it to every rule. Start/Stop run on the engine's thread.
#pragma once

#include <memory>
#include <string>

namespace korvane {

class TEventLoop;
class TGlobal;
class TLogger;
class TRuleData;

class TSnmpRcv {
 public:
  // Every reference must outlive the receiver. `mibFolder` is where the device MIB lies.
  TSnmpRcv(TEventLoop& loop, const TGlobal& global, TLogger& logger, const std::string& mibFolder);
  ~TSnmpRcv();
  TSnmpRcv(const TSnmpRcv&) = delete;
  TSnmpRcv& operator=(const TSnmpRcv&) = delete;

  // Opens the trap port (SnmpPort of the settings) and starts listening, trying six times
  // half a second apart while the port is taken. The handlers are installed either way.
  void Start();
  void Stop();
  bool Running() const { return running_; }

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

 private:
  void InstallHandlers();

  TEventLoop& loop_;
  const TGlobal& global_;
  TLogger& logger_;
  bool running_ = false;
};

}  // namespace korvane
