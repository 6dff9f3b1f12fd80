// The SNMPv3 side of the trap receiver. net-snmp's user-based security model checks each
// message's digest and time window and decrypts it; the receiver answers engine-ID discovery
// with a report and informs with a response, through the caller's socket. net-snmp keeps its
// users and engine ID per process: one receiver is configured at a time.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "trapdecoder.h"
#include "velmarapi.h"

struct snmp_pdu;
struct usmUser;

namespace velmarapi {

class TUsmReceiver {
 public:
  // Sends one answer datagram to `to`.
  using TReply = std::function<void(const uint8_t* data, size_t size, const sockaddr_in& to)>;

  explicit TUsmReceiver(TReply reply);
  ~TUsmReceiver();
  TUsmReceiver(const TUsmReceiver&) = delete;
  TUsmReceiver& operator=(const TUsmReceiver&) = delete;

  // Whether every user of `security` can be set up (see TrapSetSecurity).
  static bool Valid(const TTrapSecurity& security);

  // Replaces the users and the engine ID; -1 (nothing changed) when not Valid.
  int Configure(const TTrapSecurity& security);

  enum class TOutcome { Trap, Nothing, Refused };
  // One v3 datagram from `from`: Trap with `trap` filled, Refused with `refusal` set, or
  // Nothing (a discovery probe, a message that is not a device trap, or damaged bytes).
  TOutcome Process(const uint8_t* data, size_t size, const sockaddr_in& from, TDecodedTrap& trap,
                   TTrapRefusal& refusal);

 private:
  struct TSession;
  void RemoveUsers();
  // The configured user a message names, or null.
  const TTrapUser* FindUser(const snmp_pdu& pdu) const;
  TOutcome Refuse(TTrapRefusal reason, TTrapRefusal& refusal) const;

  TReply reply_;
  std::unique_ptr<TSession> session_;
  std::vector<TTrapUser> users_;
  std::vector<uint8_t> engineId_;
  std::vector<usmUser*> registered_;  // added to net-snmp's user list by this receiver
};

}  // namespace velmarapi
