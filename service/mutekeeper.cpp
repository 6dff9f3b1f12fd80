/*
 * Keeps the mute list, its ID counter and per-rule counts of muted actions. Removals go through
 * RemoveWhere, which hands back what it took out so callers can report it.
 */
#include "mutekeeper.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr double kReportSeconds = 60.0;

}  // namespace

const TAlarmMute* TMuteKeeper::Find(int32_t ruleId, std::string_view ip) const {
  return list_.Mutes.empty() ? nullptr : list_.Find(ruleId, ip);
}

const TAlarmMute& TMuteKeeper::Add(TAlarmMute mute) {
  mute.ID = nextId_++;
  list_.Mutes.push_back(std::move(mute));
  return list_.Mutes.back();
}

void TMuteKeeper::Remove(int32_t id) {
  std::erase_if(list_.Mutes, [id](const TAlarmMute& mute) { return mute.ID == id; });
}

std::vector<TAlarmMute> TMuteKeeper::RemoveWhere(
    const std::function<bool(const TAlarmMute&)>& ends) {
  std::vector<TAlarmMute> ended;
  std::erase_if(list_.Mutes, [&](const TAlarmMute& mute) {
    if (!ends(mute)) {
      return false;
    }
    ended.push_back(mute);
    return true;
  });
  return ended;
}

std::vector<TAlarmMute> TMuteKeeper::Expire(double now) {
  // A mute ends at its Until time itself, not only after it.
  return RemoveWhere([now](const TAlarmMute& mute) { return now >= mute.Until; });
}

std::vector<TAlarmMute> TMuteKeeper::RemoveRule(int32_t ruleId) {
  return RemoveWhere([ruleId](const TAlarmMute& mute) { return mute.RuleID == ruleId; });
}

void TMuteKeeper::CountMuted(const std::string& ruleName) {
  ++muted_[ruleName].Count;
  ++mutedTotal_;
}

void TMuteKeeper::ReportMuted(double now, const std::function<void(const std::string&)>& log) {
  for (auto& [rule, muted] : muted_) {
    // Example: 3 muted actions, with the last line at 0 and now at 60, give one line with 3 and
    // restart the minute at 60. A rule seen for the first time has ReportedAt 0.
    if (muted.Count > 0 && now - muted.ReportedAt >= kReportSeconds) {
      log(rule + ": " + std::to_string(muted.Count) + " actions muted");
      muted.Count = 0;
      muted.ReportedAt = now;
    }
  }
  // Rules that were quiet for a minute are forgotten: the next muted action is reported at
  // the next tick.
  std::erase_if(muted_, [now](const auto& entry) {
    return entry.second.Count == 0 && now - entry.second.ReportedAt >= kReportSeconds;
  });
}

void TMuteKeeper::Load(const pugi::xml_node& element) {
  list_.LoadXml(element);
  int32_t next = 1;
  TPersist::XmlReadInt(element, "NextID", 1, next);
  for (const TAlarmMute& mute : list_.Mutes) {
    // NextID is raised above every loaded ID, so a missing or low NextID never gives a new mute an
    // ID that is in use.
    next = std::max(next, mute.ID + 1);
  }
  nextId_ = next;
}

void TMuteKeeper::Store(pugi::xml_node element) const {
  TPersist::XmlWriteInt(element, "NextID", nextId_);
  list_.StoreXml(element, "");
}

}  // namespace korvane
