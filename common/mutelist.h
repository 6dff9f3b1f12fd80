// The mutes in force, as the service keeps them in its mutes file and sends them to the
// desktop programs. Owns its mutes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "alarmmute.h"
#include "persist.h"

namespace korvane {

class TMuteList : public TPersist {
 public:
  // At most this many mutes, so that the whole list travels in one record.
  static constexpr size_t kMaxMutes = 100;

  TMuteList();

  // Binary: the count, then every mute's record. XML: one `Mute` child per mute.
  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // The first mute of rule `ruleId` or of the device at `ip`, or null.
  const TAlarmMute* Find(int32_t ruleId, std::string_view ip) const;
  const TAlarmMute* FindId(int32_t id) const;

  std::vector<TAlarmMute> Mutes;
};

}  // namespace korvane
