/*
 * Keeps alarms in an ID-ordered map plus a hash index from key to ID, with nextId_ handing out the
 * IDs. Add, Remove and Load keep the map and the index in step, and Find goes through the index to
 * the map.
 */
#include "alarmtable.h"

#include <algorithm>

namespace korvane {

std::string TAlarmTable::Key(int32_t ruleId, const std::string& ip, const std::string& mac,
                             const std::string& source) {
  std::string key = std::to_string(ruleId);
  for (const std::string* part : {&ip, &mac, &source}) {
    // A NUL between the parts keeps fields apart: ip "1.2" with mac "3" and ip "1.23" with an
    // empty mac give different keys.
    key += '\0';
    key += *part;
  }
  return key;
}

std::string TAlarmTable::Key(const TAlarm& alarm) {
  return Key(alarm.RuleID, alarm.IP, alarm.MAC, alarm.Source);
}

TAlarm* TAlarmTable::Find(const std::string& key) {
  const auto found = byKey_.find(key);
  return found != byKey_.end() ? FindId(found->second) : nullptr;
}

TAlarm* TAlarmTable::FindId(int32_t id) {
  const auto found = alarms_.find(id);
  return found != alarms_.end() ? &found->second : nullptr;
}

TAlarm& TAlarmTable::Add(TAlarm alarm) {
  alarm.ID = nextId_++;
  // The key is not checked here. An alarm with the key of an existing one takes over the index
  // entry, and the older alarm is then reachable by ID only.
  byKey_[Key(alarm)] = alarm.ID;
  return alarms_.emplace(alarm.ID, std::move(alarm)).first->second;
}

void TAlarmTable::Remove(int32_t id) {
  const auto found = alarms_.find(id);
  if (found == alarms_.end()) {
    return;
  }
  const auto key = byKey_.find(Key(found->second));
  // The entry is erased only while it still points at this ID. Removing an alarm whose key was
  // taken over by a newer one therefore leaves the newer one findable.
  if (key != byKey_.end() && key->second == id) {
    byKey_.erase(key);
  }
  alarms_.erase(found);
}

size_t TAlarmTable::OpenCount() const {
  return static_cast<size_t>(std::count_if(
      alarms_.begin(), alarms_.end(), [](const auto& entry) { return entry.second.IsOpen(); }));
}

size_t TAlarmTable::Load(const pugi::xml_node& element) {
  alarms_.clear();
  byKey_.clear();
  int32_t next = 1;
  TPersist::XmlReadInt(element, "NextID", 1, next);
  size_t skipped = 0;
  for (const pugi::xml_node child : element.children("Alarm")) {
    TAlarm alarm;
    // An alarm is skipped when it does not read, or when it repeats the ID or key of one already
    // loaded; the first in file order wins.
    if (alarm.LoadXml(child) < 0 || alarms_.count(alarm.ID) != 0 || byKey_.count(Key(alarm)) != 0) {
      ++skipped;
      continue;
    }
    // nextId_ ends above every loaded ID, even when the stored NextID is lower: NextID 5 with an
    // alarm of ID 9 gives 10.
    next = std::max(next, alarm.ID + 1);
    byKey_[Key(alarm)] = alarm.ID;
    alarms_.emplace(alarm.ID, std::move(alarm));
  }
  nextId_ = next;
  return skipped;
}

void TAlarmTable::Store(pugi::xml_node element) const {
  TPersist::XmlWriteInt(element, "NextID", nextId_);
  for (const auto& [id, alarm] : alarms_) {
    alarm.StoreXml(element, "Alarm");
  }
}

}  // namespace korvane
