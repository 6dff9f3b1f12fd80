// A box that sends traps, as the service knows it: learned from its first trap (or named by
// hand), with when its traps came, how the service watches their silence, and what the last
// poll of it found. The service keeps its boxes in a file of their own and lists them to the
// programs; as a request (dcBoxSet, dcBoxForget) the record names boxes by an address pattern
// and carries only the settings to change. Times are seconds since 1970-01-01 UTC, 0 = never.
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"

namespace korvane {

// What the silence watch found about a box (`State`).
enum TrapBoxState : int32_t {
  bsOk = 0,              // its traps arrive, or it has not been silent for long
  bsTrapPathBroken = 1,  // silent too long and answering polls: its traps are lost
  bsUnreachable = 2,     // silent too long and answering no poll
};

class TTrapBox : public TPersist {
 public:
  // `Silence`: the TrapSilence setting applies; in a request: leave it as it is.
  static constexpr int32_t kDefaultSilence = -1;
  static constexpr int32_t kKeepSilence = -2;
  // `Port` in a request: leave it as it is.
  static constexpr int32_t kKeepPort = -1;
  static constexpr size_t kMaxAddress = 64;

  TTrapBox();

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  // The boxes file keeps what was learned and set, not what a poll found.
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;
  std::string Json() const;

  // "trap path broken", "box unreachable" or "ok".
  static const char* StateName(int32_t state);

  std::string Address;  // IPv4 text; in a request an address pattern ('*', '?')
  std::string MAC;      // of its last trap that named one
  std::string DeviceName;
  double FirstHeard = 0.0;
  double LastTrap = 0.0;    // 0: no trap yet (named by hand)
  int32_t Traps = 0;        // received since it was learned (stops at the largest number)
  double LongestGap = 0.0;  // seconds: the longest time between two of its traps so far
  // Settings: the longest silence in seconds (kDefaultSilence, 0 off) and the web port it
  // is polled on (0: the port that a rule names for its address, else 80).
  int32_t Silence = kDefaultSilence;
  int32_t Port = 0;
  // What the service found; sent to the programs, not kept in the file.
  int32_t State = bsOk;
  int32_t SilenceInForce = 0;  // the longest silence that applies now; 0 off
  double LastCheck = 0.0;      // when it was last polled
  std::string CheckResult;     // "answered", or why the poll failed

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
