// What one datagram that reached the trap port is, under the receiver's security settings: a
// device trap, a message refused by those settings, or nothing the rules see. The trap
// receiver runs every datagram through one; a trap capture can be read again through another,
// so that a replay sees exactly what the receiver saw. Not thread-safe: one thread per gate.
// SNMPv3 needs net-snmp's user list, which is per process: one gate with v3 users at a time.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "trapdecoder.h"
#include "usmreceiver.h"
#include "velmarapi.h"

namespace velmarapi {

class TTrapGate {
 public:
  // `reply` sends the SNMPv3 answers (discovery reports, inform responses); a gate reading a
  // capture gives one that sends nothing.
  explicit TTrapGate(TUsmReceiver::TReply reply);
  ~TTrapGate();
  TTrapGate(const TTrapGate&) = delete;
  TTrapGate& operator=(const TTrapGate&) = delete;

  // Takes `security` for the datagrams from now on. When its SNMPv3 users cannot be set up
  // (which TrapSetSecurity checks before), v3 is refused.
  void Configure(const TTrapSecurity& security);
  enum class TOutcome {
    Trap,           // `trap` filled, the kind's record with the message's version
    Refused,        // `refusal` says why
    NotSnmp,        // the bytes are no SNMP message
    NotDeviceTrap,  // SNMP, but no device trap: another PDU, a v3 discovery or damaged v3
    SnmpV3,         // only from AdmitPlain: an SNMPv3 message, for the user-based checks
  };
  TOutcome Admit(const uint8_t* data, size_t size, const sockaddr_in& from, TDecodedTrap& trap,
                 TTrapRefusal& refusal);
  // The v1/v2c part of Admit, which needs no SNMPv3 state: any thread, any number of callers
  // (net-snmp's parser takes turns). `source` is the sender's address text.
  static TOutcome AdmitPlain(const TTrapSecurity& security, const uint8_t* data, size_t size,
                             const std::string& source, TDecodedTrap& trap, TTrapRefusal& refusal);

  // The dotted IPv4 text of a sender, which becomes the trap's address.
  static std::string SourceText(const sockaddr_in& from);

 private:
  // True when a v1/v2c trap passes the version and community checks.
  static bool Admitted(const TTrapSecurity& security, long version, const std::string& community,
                       TTrapRefusal& refusal);
  // The message's version in the kind's record, for the handlers.
  static void MarkVersion(TDecodedTrap& trap);

  TTrapSecurity security_;
  std::unique_ptr<TUsmReceiver> usm_;
};

}  // namespace velmarapi
