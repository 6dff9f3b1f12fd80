/*
 * Persists the mute list as one binary record or as XML through TPersist, and answers lookups by a
 * linear scan in list order.
 */
#include "mutelist.h"

#include <algorithm>

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TMuteList::TMuteList() : TPersist(rtMuteList) {}

int TMuteList::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  int32_t count = 0;
  in.Header(*this).Int(count);
  // The count is checked before anything is allocated: a negative count or one above kMaxMutes,
  // e.g. 101, fails with -1.
  if (in.Result() < 0 || count < 0 || static_cast<size_t>(count) > kMaxMutes) {
    return -1;
  }
  // Records are read into a fresh vector; Mutes is replaced only when every record was read, so a
  // failed read keeps the previous list.
  std::vector<TAlarmMute> mutes(static_cast<size_t>(count));
  for (TAlarmMute& mute : mutes) {
    in.Record(mute);
  }
  if (in.Result() >= 0) {
    Mutes = std::move(mutes);
  }
  return in.Result();
}

int TMuteList::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  out.Header(*this).Int(static_cast<int32_t>(Mutes.size()));
  for (const TAlarmMute& mute : Mutes) {
    out.Record(mute);
  }
  return out.Result();
}

int TMuteList::LoadXml(const pugi::xml_node& element) {
  // Unlike ReadBinary, this clears first; mutes that fail to load, or any beyond 100, are skipped
  // silently, and the result is always 0.
  Mutes.clear();
  for (const pugi::xml_node child : element.children("Mute")) {
    TAlarmMute mute;
    if (mute.LoadXml(child) == 0 && Mutes.size() < kMaxMutes) {
      Mutes.push_back(mute);
    }
  }
  return 0;
}

pugi::xml_node TMuteList::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  for (const TAlarmMute& mute : Mutes) {
    mute.StoreXml(element, "Mute");
  }
  return element;
}

const TAlarmMute* TMuteList::Find(int32_t ruleId, std::string_view ip) const {
  // The first matching mute in list order wins.
  const auto found = std::find_if(Mutes.begin(), Mutes.end(),
                                  [&](const TAlarmMute& mute) { return mute.Mutes(ruleId, ip); });
  return found != Mutes.end() ? &*found : nullptr;
}

const TAlarmMute* TMuteList::FindId(int32_t id) const {
  const auto found = std::find_if(Mutes.begin(), Mutes.end(),
                                  [id](const TAlarmMute& mute) { return mute.ID == id; });
  return found != Mutes.end() ? &*found : nullptr;
}

}  // namespace korvane
