/*
 * Sorts each datagram that reaches the trap port into a device trap, a refusal or nothing.
 * AdmitPlain tries the v1/v2c decoder first and checks the version bit and community. Only a
 * message whose version field reads 3 goes on to the TUsmReceiver, and only while v3 is enabled in
 * the gate's own copy of the security. Configure sets that copy and clears v3 when net-snmp
 * refuses the users. Both trap paths stamp the message's version into the kind's record before
 * returning.
 */
#include "trapgate.h"

#include <arpa/inet.h>

#include <charconv>

namespace velmarapi {
namespace {

constexpr long kSnmpV1 = 0;
constexpr long kSnmpV3 = 3;

// Compares without stopping at the first difference, so that the time taken does not tell
// how much of a guessed community was right.
bool SameSecret(const std::string& a, const std::string& b) {
  // A length mismatch returns at once, so the timing shows only the length of a guess, not how
  // much of its content matched.
  if (a.size() != b.size()) {
    return false;
  }
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

// Without the C library's sprintf (inet_ntop), which showed in the profile of a trap flood.
std::string TTrapGate::SourceText(const sockaddr_in& from) {
  const uint32_t address = ntohl(from.sin_addr.s_addr);
  std::string text;  // at most 15 characters: no allocation
  for (int shift = 24; shift >= 0; shift -= 8) {
    char digits[3];
    // An octet is at most 255, so three characters always suffice and to_chars cannot run out of
    // room.
    const auto written = std::to_chars(digits, digits + sizeof digits, (address >> shift) & 0xFF);
    text.append(digits, written.ptr);
    if (shift > 0) {
      text.push_back('.');
    }
  }
  return text;
}

TTrapGate::TTrapGate(TUsmReceiver::TReply reply)
    : usm_(std::make_unique<TUsmReceiver>(std::move(reply))) {}

TTrapGate::~TTrapGate() = default;

void TTrapGate::Configure(const TTrapSecurity& security) {
  security_ = security;
  if (usm_->Configure(security_) != 0) {
    // With the bit cleared, Admit refuses every v3 message as TTrapRefusal::Version.
    security_.Versions &= ~kTrapV3;  // checked in SetSecurity; net-snmp refused it anyway
  }
}

TTrapGate::TOutcome TTrapGate::AdmitPlain(const TTrapSecurity& security, const uint8_t* data,
                                          size_t size, const std::string& source,
                                          TDecodedTrap& trap, TTrapRefusal& refusal) {
  if (DecodeTrap(data, size, source, trap) == 0) {
    if (!Admitted(security, trap.Version, trap.Community, refusal)) {
      return TOutcome::Refused;
    }
    MarkVersion(trap);
    return TOutcome::Trap;
  }
  // DecodeTrap did not take the bytes, so the version field alone tells apart v3, other SNMP and
  // non-SNMP data.
  const long version = SnmpVersionOf(data, size);
  if (version == kSnmpV3) {
    return TOutcome::SnmpV3;
  }
  return version < 0 ? TOutcome::NotSnmp : TOutcome::NotDeviceTrap;
}

TTrapGate::TOutcome TTrapGate::Admit(const uint8_t* data, size_t size, const sockaddr_in& from,
                                     TDecodedTrap& trap, TTrapRefusal& refusal) {
  const TOutcome plain = AdmitPlain(security_, data, size, SourceText(from), trap, refusal);
  if (plain != TOutcome::SnmpV3) {
    return plain;
  }
  // Refused here, a v3 message never reaches net-snmp, so nothing is answered to its sender.
  if ((security_.Versions & kTrapV3) == 0) {
    refusal = TTrapRefusal::Version;
    return TOutcome::Refused;
  }
  switch (usm_->Process(data, size, from, trap, refusal)) {
    case TUsmReceiver::TOutcome::Trap:
      MarkVersion(trap);
      return TOutcome::Trap;
    case TUsmReceiver::TOutcome::Refused:
      return TOutcome::Refused;
    case TUsmReceiver::TOutcome::Nothing:
      break;
  }
  // Nothing covers discovery requests, damaged v3 and v3 PDUs that are no device trap.
  return TOutcome::NotDeviceTrap;
}

void TTrapGate::MarkVersion(TDecodedTrap& trap) {
  trap.Binary.Version = trap.Version;
  trap.Sensor.Version = trap.Version;
  trap.ColdStart.Version = trap.Version;
}

bool TTrapGate::Admitted(const TTrapSecurity& security, long version, const std::string& community,
                         TTrapRefusal& refusal) {
  // Any version other than v1 is checked against the v2c bit.
  const unsigned bit = version == kSnmpV1 ? kTrapV1 : kTrapV2c;
  if ((security.Versions & bit) == 0) {
    refusal = TTrapRefusal::Version;
    return false;
  }
  // An empty configured community admits any community.
  if (!security.Community.empty() && !SameSecret(community, security.Community)) {
    refusal = TTrapRefusal::Community;
    return false;
  }
  return true;
}

}  // namespace velmarapi
