// A mute: the actions of one rule, or of every rule for the devices whose address matches a
// pattern, are not run until `Until`. Conditions keep evaluating and alarms keep opening and
// closing meanwhile. Times are seconds since 1970-01-01 UTC. As a request the service sets ID,
// By and Created itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "persist.h"

namespace korvane {

class TAlarmMute : public TPersist {
 public:
  // Longer texts are refused, so that a full list of mutes fits in one record.
  static constexpr size_t kMaxPattern = 64;
  static constexpr size_t kMaxComment = 256;

  TAlarmMute();

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;
  std::string Json() const;

  // Whether it mutes rule `ruleId` for the device at `ip` (a device watchdog's
  // "address:port" matches by its address).
  bool Mutes(int32_t ruleId, std::string_view ip) const;
  // "rule 3" or "device 127.0.0.*".
  std::string Target() const;

  int32_t ID = 0;
  int32_t RuleID = 0;         // the muted rule; 0: a device mute
  std::string DevicePattern;  // address pattern of a device mute ('*' and '?')
  std::string Comment;
  std::string By;  // the login's name
  double Created = 0.0;
  double Until = 0.0;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
