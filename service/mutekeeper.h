// The mutes in force and what they held back: mutes end at their time, and every rule whose
// actions a mute kept from running gets one log line a minute with the count. Engine thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "mutelist.h"

namespace korvane {

class TMuteKeeper {
 public:
  const TMuteList& List() const { return list_; }
  // The mute that holds back the actions of rule `ruleId` for the device at `ip`, or null.
  const TAlarmMute* Find(int32_t ruleId, std::string_view ip) const;
  const TAlarmMute* FindId(int32_t id) const { return list_.FindId(id); }
  bool Full() const { return list_.Mutes.size() >= TMuteList::kMaxMutes; }

  // Adds `mute` under the next ID (set in the copy returned).
  const TAlarmMute& Add(TAlarmMute mute);
  void Remove(int32_t id);
  // Removes the mutes whose end has come, or those of rule `ruleId`, and returns them.
  std::vector<TAlarmMute> Expire(double now);
  std::vector<TAlarmMute> RemoveRule(int32_t ruleId);

  // An action of rule `ruleName` was not run because of a mute.
  void CountMuted(const std::string& ruleName);
  // Actions muted since the start.
  uint64_t MutedTotal() const { return mutedTotal_; }
  // Calls `log` with "<rule>: N actions muted" for each rule whose last such line is a
  // minute old or older (`now` in seconds).
  void ReportMuted(double now, const std::function<void(const std::string&)>& log);

  // XML: a NextID element and one Mute element per mute.
  void Load(const pugi::xml_node& element);
  void Store(pugi::xml_node element) const;

 private:
  std::vector<TAlarmMute> RemoveWhere(const std::function<bool(const TAlarmMute&)>& ends);

  struct TMutedCount {
    uint64_t Count = 0;
    double ReportedAt = 0.0;
  };

  TMuteList list_;
  int32_t nextId_ = 1;
  std::map<std::string, TMutedCount> muted_;  // by rule name
  uint64_t mutedTotal_ = 0;
};

}  // namespace korvane
