// The alarms the service keeps, by ID and by key (rule, device address and MAC, source). A
// plain structure: the alarm desk decides what changes. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include <pugixml.hpp>

#include "alarm.h"

namespace korvane {

class TAlarmTable {
 public:
  using TAlarms = std::map<int32_t, TAlarm>;  // by ID, oldest first

  // The key of an alarm with these fields.
  static std::string Key(int32_t ruleId, const std::string& ip, const std::string& mac,
                         const std::string& source);
  static std::string Key(const TAlarm& alarm);

  // The alarm of `key` or of `id`; null when there is none.
  TAlarm* Find(const std::string& key);
  TAlarm* FindId(int32_t id);
  // Adds `alarm` under the next ID (its ID is set) and returns it.
  TAlarm& Add(TAlarm alarm);
  void Remove(int32_t id);

  const TAlarms& Alarms() const { return alarms_; }
  TAlarms& Alarms() { return alarms_; }
  size_t Size() const { return alarms_.size(); }
  size_t OpenCount() const;

  // XML: a NextID element and one Alarm element per alarm. Loading replaces the table and
  // skips alarms that do not read; it returns how many were skipped.
  size_t Load(const pugi::xml_node& element);
  void Store(pugi::xml_node element) const;

 private:
  TAlarms alarms_;
  std::unordered_map<std::string, int32_t> byKey_;
  int32_t nextId_ = 1;
};

}  // namespace korvane
