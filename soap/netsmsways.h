// The SMS ways out over the network: the local SMS gateway client (localsmsgateway.h) and the
// device SOAP worker (tsrsms.h).
#pragma once

#include "smsways.h"

namespace korvane {

// Stateless; any thread may call it.
class TNetSmsWays : public TSmsWays {
 public:
  int SendLocal(const std::string& address, int port, const std::string& number,
                const std::string& text, std::string& report) override;
  bool StartSoap(const std::string& ip, int port, const std::string& service,
                 const std::string& number, const std::string& text,
                 std::shared_ptr<TMessagePoster> poster, std::shared_ptr<TRunLimit::TSlot> slot,
                 TFinished finished) override;
};

}  // namespace korvane
